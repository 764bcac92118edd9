// The three ways of copying an entry's data, and zlib behind the fast one.
#include "install/entry_copy.h"

#include "install/zip_entry_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace install {

namespace {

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

// libdeflate picks the code for this processor at its first call and stores
// the choice in a global. Copiers are made on one thread before the workers
// start; the first one makes that first call there, so the workers only ever
// read the choice.
void chooseProcessorCode() {
    static std::once_flag chosen;
    std::call_once(chosen, [] {
        const std::uint8_t emptyStream[] = {0x03, 0x00};  // one final fixed block, no symbol
        std::uint8_t out[1] = {};
        (void)libdeflate_crc32(0, out, 0);
        if (libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor()) {
            std::size_t produced = 0;
            (void)libdeflate_deflate_decompress(decompressor, emptyStream, sizeof emptyStream, out, sizeof out,
                                                &produced);
            libdeflate_free_decompressor(decompressor);
        }
    });
}

}  // namespace

void EntryCopier::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
}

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
        if (decoding_ == Decoding::fast && entry.uncompressedSize <= wholeLimit_) {
            common::Status result;
            if (copyWhole(entry, data, file, written, result)) return result;
        }
        return copyWithZlib(entry, data, file, written);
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

// libdeflate decodes the whole entry into the worker's buffer, which is then
// written at once. Only a clean result counts: the data ends exactly at the
// declared size and passes its check. Otherwise nothing has been written and
// false hands the entry on.
bool EntryCopier::copyWhole(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                            const BytesWritten& written, common::Status& result) {
    if (!wholeDecoder_) {
        wholeDecoder_.reset(libdeflate_alloc_decompressor());
        if (!wholeDecoder_) throw std::bad_alloc();
    }
    if (whole_.bytes().empty() && wholeLimit_ > 0) {
        auto block = os::MemoryBlock::allocate(wholeLimit_);
        if (!block) throw std::bad_alloc();
        whole_ = std::move(block).value();
    }
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    std::byte* out = whole_.bytes().data();
    std::byte none{};
    if (out == nullptr) out = &none;  // an empty entry with no buffer at all
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(wholeDecoder_.get(), data.data(), data.size(), out, size, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != size) {
        return false;
    }
    const std::span<const std::byte> bytes(out, size);
    EntryCheck check(entry);
    if (check.check(bytes, ReadResult{size, ReadEnd::endOfData, {}}, crcOf(bytes)).end != ReadEnd::endOfData) {
        return false;
    }
    common::Status failed;
    result = writeAndReport(file, bytes, written, failed) ? common::Status() : std::move(failed);
    return true;
}

// zlib through the chunk buffer, as the stage has always decoded: the
// reference for every failure, and the only decoder whose bytes are written
// before the whole entry has been decoded and checked.
common::Status EntryCopier::copyWithZlib(const ZipEntry& entry, std::span<const std::byte> data,
                                         os::OutputFile& file, const BytesWritten& written) {
    auto decoder = EntryDecoder::create(entry.method, data);
    if (!decoder) return decoder.error();
    const std::span<std::byte> buffer = chunk();
    EntryCheck check(entry);
    for (;;) {
        const ReadResult decoded = decoder.value()->decode(buffer);
        const std::span<const std::byte> bytes(buffer.data(), decoded.count);
        const ReadResult read = check.check(bytes, decoded, crcOf(bytes));
        common::Status failed;
        if (!writeAndReport(file, bytes.first(read.count), written, failed)) return failed;
        if (read.end == ReadEnd::endOfData) return {};
        if (read.end == ReadEnd::failed) return read.error;
    }
}

}  // namespace install
