// The ways of copying an entry's data, and zlib behind the fast ones.
#include "install/extraction/entry_copy.h"

#include "install/zip/zip_entry_reader.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace install {

namespace {

// igzip counts in 32-bit units: it is handed at most 1 GiB of input at a time.
constexpr std::size_t kMaxInputPiece = std::size_t{1} << 30;

std::uint32_t crcOf(std::span<const std::byte> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// Writes the bytes in pieces of at most kCopyChunkSize, each reported once
// written, as the one-at-a-time writer did: a write that fails part-way
// leaves what was written before it counted, whichever way decoded the
// bytes. False when a write failed or the copy was asked to stop.
bool writeAndReport(os::OutputFile& file, std::span<const std::byte> bytes, const BytesWritten& written,
                    common::Status& failed) {
    while (!bytes.empty()) {
        const std::span<const std::byte> piece = bytes.first(std::min(bytes.size(), kCopyChunkSize));
        if (common::Status status = file.write(piece); !status) {
            failed = std::move(status);
            return false;
        }
        bytes = bytes.subspan(piece.size());
        if (written && !written(piece.size())) {
            failed = common::Error{std::string(kCopyStopped), 0};
            return false;
        }
    }
    return true;
}

// libdeflate (for the CRC-32) and igzip each pick the code for this
// processor at their first call and store the choice in a global. Copiers
// are made on one thread before the workers start; the first one makes those
// first calls there, so the workers only ever read the choice.
void chooseProcessorCode() {
    static std::once_flag chosen;
    std::call_once(chosen, [] {
        const std::uint8_t emptyStream[] = {0x03, 0x00};  // one final fixed block, no symbol
        std::uint8_t out[1] = {};
        (void)libdeflate_crc32(0, out, 0);
        auto state = std::make_unique<inflate_state>();
        isal_inflate_init(state.get());
        state->next_in = const_cast<std::uint8_t*>(emptyStream);
        state->avail_in = sizeof emptyStream;
        state->next_out = out;
        state->avail_out = sizeof out;
        (void)isal_inflate(state.get());
        isal_inflate_init(state.get());
        state->next_in = const_cast<std::uint8_t*>(emptyStream);
        state->avail_in = sizeof emptyStream;
        state->next_out = out;
        state->avail_out = sizeof out;
        (void)isal_inflate_stateless(state.get());
    });
}

}  // namespace

void EntryCopier::FreeInflateState::operator()(inflate_state* state) const { delete state; }

EntryCopier::EntryCopier(std::size_t wholeLimit, Decoding decoding) : wholeLimit_(wholeLimit), decoding_(decoding) {
    chooseProcessorCode();
}

EntryCopier::~EntryCopier() = default;

std::span<std::byte> EntryCopier::chunk() {
    if (chunk_.bytes().empty()) {
        auto block = os::MemoryBlock::allocate(kCopyChunkSize);
        if (!block) throw std::bad_alloc();  // as the heap would
        chunk_ = std::move(block).value();
    }
    return chunk_.bytes();
}

common::Status EntryCopier::copy(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                                 const BytesWritten& written) {
    try {
        if (entry.method == kMethodStored) return copyStored(entry, data, file, written);
        std::uint64_t alreadyWritten = 0;
        if (decoding_ == Decoding::fast) {
            if (entry.uncompressedSize <= wholeLimit_) {
                common::Status result;
                if (copyWhole(entry, data, file, written, result)) return result;
            } else {
                Streamed streamed = copyStreaming(entry, data, file, written);
                if (!streamed.failed) return streamed.failed;
                if (streamed.clean) return {};
                alreadyWritten = streamed.written;
            }
        }
        return copyWithZlib(entry, data, file, written, alreadyWritten);
    } catch (const std::bad_alloc&) {
        return common::Error{"flate: out of memory", 0};
    }
}

// Stored data goes from the archive to the file in chunks, checked on the
// way as a decoder's output would be.
common::Status EntryCopier::copyStored(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                                       const BytesWritten& written) {
    EntryCheck check(entry);
    std::size_t position = 0;
    for (;;) {
        const std::size_t count = std::min(kCopyChunkSize, data.size() - position);
        const std::span<const std::byte> piece = data.subspan(position, count);
        position += count;
        const ReadEnd end = position == data.size() ? ReadEnd::endOfData : ReadEnd::more;
        const ReadResult read = check.check(piece, ReadResult{count, end, {}}, crcOf(piece));
        common::Status failed;
        if (!writeAndReport(file, piece.first(read.count), written, failed)) return failed;
        if (read.end == ReadEnd::endOfData) return {};
        if (read.end == ReadEnd::failed) return read.error;
    }
}

// igzip decodes the whole entry in one call into the worker's buffer, which
// is then written at once. Only a clean result counts: the data ends exactly
// at the declared size and passes its checks. Otherwise nothing has been
// written and false hands the entry on to zlib. igzip, not libdeflate,
// though libdeflate decodes faster: libdeflate takes streams zlib refuses
// (an unused code word of a one-bit code, literal/length symbols 286 and
// 287 and distance symbols 30 and 31 of the fixed codes, more than 286 or
// 30 code lengths, a run of code lengths past their end), and igzip is
// built to refuse what zlib refuses (copyStreaming).
bool EntryCopier::copyWhole(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                            const BytesWritten& written, common::Status& result) {
    if (!decoder_) decoder_.reset(new inflate_state);
    if (whole_.bytes().empty() && wholeLimit_ > 0) {
        auto block = os::MemoryBlock::allocate(wholeLimit_);
        if (!block) throw std::bad_alloc();
        whole_ = std::move(block).value();
    }
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    std::byte none{};
    std::byte* out = whole_.bytes().empty() ? &none : whole_.bytes().data();  // an empty entry, no buffer
    inflate_state& state = *decoder_;
    isal_inflate_init(&state);
    // Data beyond 4 GiB that would still decode to a whole entry is
    // hostile: cut short, it ends unclean and zlib sees all of it.
    state.next_in = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(data.data()));
    state.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
    // Room for the whole buffer: bytes beyond the declared size show.
    state.next_out = reinterpret_cast<std::uint8_t*>(out);
    state.avail_out = static_cast<std::uint32_t>(std::clamp<std::size_t>(whole_.bytes().size(), 1, UINT32_MAX));
    if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK || state.total_out != size) return false;
    const std::span<const std::byte> bytes(out, size);
    EntryCheck check(entry);
    if (check.check(bytes, ReadResult{size, ReadEnd::endOfData, {}}, crcOf(bytes)).end != ReadEnd::endOfData) {
        return false;
    }
    common::Status failed;
    result = writeAndReport(file, bytes, written, failed) ? common::Status() : std::move(failed);
    return true;
}

// igzip decodes the entry as a stream, each chunk checked and written as it
// comes. igzip is built with a patch that makes it refuse every Huffman code
// zlib refuses (cmake/isal.cmake), and it refuses the symbols and counts
// zlib refuses of itself, so the blocks it decodes are blocks zlib decodes
// to the same bytes. It stops at the first sign of trouble with what
// it has written counted, and zlib takes over from there.
EntryCopier::Streamed EntryCopier::copyStreaming(const ZipEntry& entry, std::span<const std::byte> data,
                                                 os::OutputFile& file, const BytesWritten& written) {
    if (!decoder_) decoder_.reset(new inflate_state);
    inflate_state& state = *decoder_;
    isal_inflate_init(&state);
    std::size_t fed = 0;
    const std::span<std::byte> buffer = chunk();
    EntryCheck check(entry);
    Streamed streamed;
    for (;;) {
        state.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
        state.avail_out = static_cast<std::uint32_t>(buffer.size());
        bool ended = false;
        while (state.avail_out > 0) {
            if (state.avail_in == 0 && fed < data.size()) {
                const std::size_t piece = std::min(data.size() - fed, kMaxInputPiece);
                state.next_in = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(data.data() + fed));
                state.avail_in = static_cast<std::uint32_t>(piece);
                fed += piece;
            }
            const std::uint32_t roomBefore = state.avail_out;
            const std::uint32_t inputBefore = state.avail_in;
            if (isal_inflate(&state) < 0) return streamed;
            if (state.block_state == ISAL_BLOCK_FINISH) {
                ended = true;
                break;
            }
            // No input left and nothing more came out: the data ran out
            // before the stream ended.
            const bool stuck = state.avail_out == roomBefore && state.avail_in == inputBefore;
            if (stuck && state.avail_in == 0 && fed == data.size()) return streamed;
            if (stuck && state.avail_in != 0) return streamed;
        }
        const std::size_t produced = buffer.size() - state.avail_out;
        const std::span<const std::byte> bytes(buffer.data(), produced);
        const ReadResult read =
            check.check(bytes, ReadResult{produced, ended ? ReadEnd::endOfData : ReadEnd::more, {}}, crcOf(bytes));
        // Bytes beyond the declared size, or a failed check: zlib says which.
        if (read.end == ReadEnd::failed) return streamed;
        if (!writeAndReport(file, bytes, written, streamed.failed)) return streamed;
        streamed.written += produced;
        if (read.end == ReadEnd::endOfData) {
            streamed.clean = true;
            return streamed;
        }
    }
}

// zlib through the chunk buffer, as the stage has always decoded: the
// reference for every failure. The first `alreadyWritten` bytes are in the
// file already (igzip wrote them from blocks zlib decodes alike), so only
// what lies beyond them is written and reported; the checks see every byte
// zlib decodes.
common::Status EntryCopier::copyWithZlib(const ZipEntry& entry, std::span<const std::byte> data,
                                         os::OutputFile& file, const BytesWritten& written,
                                         std::uint64_t alreadyWritten) {
    auto decoder = EntryDecoder::create(entry.method, data);
    if (!decoder) return decoder.error();
    const std::span<std::byte> buffer = chunk();
    EntryCheck check(entry);
    std::uint64_t position = 0;
    for (;;) {
        const ReadResult decoded = decoder.value()->decode(buffer);
        const std::span<const std::byte> bytes(buffer.data(), decoded.count);
        const ReadResult read = check.check(bytes, decoded, crcOf(bytes));
        const std::uint64_t skipped =
            alreadyWritten > position ? std::min<std::uint64_t>(alreadyWritten - position, read.count) : 0;
        common::Status failed;
        if (!writeAndReport(file, bytes.subspan(skipped, read.count - skipped), written, failed)) return failed;
        position += read.count;
        if (read.end == ReadEnd::endOfData) return {};
        if (read.end == ReadEnd::failed) return read.error;
    }
}

}  // namespace install
