// Decoding and checking one entry's data. Deflate goes through zlib's raw
// inflate; the stored data is handed to it in place, never copied.
#define ZLIB_CONST
#include "install/zip/zip_entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace install {

namespace {

common::Error errorOf(std::string_view text) { return common::Error{std::string(text), 0}; }

// Carries the count along with the error, so bytes decoded before a failure still reach the
// caller.
ReadResult failure(std::size_t count, common::Error error) {
    return ReadResult{count, ReadEnd::failed, std::move(error)};
}

// Copies straight from the view it was given, so those bytes must stay alive as long as the
// decoder.
class StoredDecoder final : public EntryDecoder {
public:
    explicit StoredDecoder(std::span<const std::byte> data) : data_(data) {}

    ReadResult decode(std::span<std::byte> buffer) override {
        // position_ never passes the size of the data, so the subtraction cannot wrap.
        const std::size_t count = std::min(buffer.size(), data_.size() - position_);
        // An empty span may have a null pointer, which memcpy must not be given even for 0 bytes.
        if (count > 0) std::memcpy(buffer.data(), data_.data() + position_, count);
        position_ += count;
        // The end is reported together with the last bytes: 5 bytes through a buffer of 3 give 3
        // with more, then 2 with endOfData. Empty data ends on the first call.
        return ReadResult{count, position_ == data_.size() ? ReadEnd::endOfData : ReadEnd::more, {}};
    }

private:
    std::span<const std::byte> data_;
    std::size_t position_ = 0;
};

// Sole owner of one raw inflate state; inflateEnd runs exactly once.
class InflateStream {
public:
    // Has to be spelled out, since declaring the copy constructor below suppresses the implicit
    // default one.
    InflateStream() = default;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream() {
        // After a failed init there is no state to release.
        if (ready_) inflateEnd(&stream_);
    }

    // Window bits -15: raw deflate, no zlib header or trailer, 32 KiB window,
    // which is how zip stores method 8.
    bool init() {
        // Call this once per object: a second call would set up a new state over the first and
        // leak it.
        ready_ = inflateInit2(&stream_, -15) == Z_OK;
        return ready_;
    }
    z_stream& get() { return stream_; }

private:
    // Zeroed because inflateInit2 reads the allocator fields, and null there selects zlib's own
    // allocator.
    z_stream stream_{};
    bool ready_ = false;
};

class DeflateDecoder final : public EntryDecoder {
public:
    explicit DeflateDecoder(std::span<const std::byte> data) : data_(data) {}

    // Kept apart from the constructor so that a failure can be returned; it must succeed before
    // decode is called.
    bool init() { return inflate_.init(); }

    ReadResult decode(std::span<std::byte> buffer) override {
        // A finished stream repeats its outcome without calling inflate again.
        if (end_ != ReadEnd::more) return ReadResult{0, end_, error_};
        z_stream& stream = inflate_.get();
        std::size_t produced = 0;
        while (produced < buffer.size()) {
            feedInput(stream);
            // zlib counts in 32-bit units; hand it at most 1 GiB at a time.
            const std::size_t room = std::min<std::size_t>(buffer.size() - produced, kMaxChunk);
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
            stream.avail_out = static_cast<uInt>(room);
            const int status = inflate(&stream, Z_NO_FLUSH);
            // inflate lowers avail_out by what it wrote, so the difference is the output of this
            // step, also when the step failed.
            produced += room - stream.avail_out;
            if (status == Z_STREAM_END) return finish(produced, ReadEnd::endOfData, {});
            // Preset dictionaries belong to the zlib header, which raw deflate lacks, so a request
            // for one counts as damage too.
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
                return finish(produced, ReadEnd::failed,
                              errorOf(std::string(kFlateCorruptPrefix) + std::to_string(consumed(stream))));
            }
            if (status == Z_MEM_ERROR) return finish(produced, ReadEnd::failed, errorOf("flate: out of memory"));
            // Everything handed over is used up and room is left: the stored
            // data ended before the deflate stream did.
            const bool inputExhausted = stream.avail_in == 0 && fed_ == data_.size();
            // Used-up input alone is no failure: if the output is full as well, inflate may still
            // hold bytes for the next call. With 300 of 1000 bytes filled and no input left,
            // nothing more can come.
            if (status == Z_BUF_ERROR || (inputExhausted && stream.avail_out > 0)) {
                return finish(produced, ReadEnd::failed, errorOf(kZipUnexpectedEof));
            }
        }
        // Reached only with a full buffer. The stream's end may not have been seen yet, so the
        // next call can return 0 bytes with endOfData.
        return ReadResult{produced, ReadEnd::more, {}};
    }

private:
    // Fits zlib's 32-bit avail_in and avail_out and bounds the input and the output steps alike.
    static constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

    void feedInput(z_stream& stream) {
        // Refills only once inflate has taken everything; setting next_in earlier would drop the
        // bytes still waiting.
        if (stream.avail_in != 0 || fed_ == data_.size()) return;
        const std::size_t length = std::min(data_.size() - fed_, kMaxChunk);
        stream.next_in = reinterpret_cast<const Bytef*>(data_.data() + fed_);
        stream.avail_in = static_cast<uInt>(length);
        fed_ += length;
    }

    // Bytes handed over less those inflate has not taken yet, which gives the offset named in the
    // error text.
    std::uint64_t consumed(const z_stream& stream) const { return fed_ - stream.avail_in; }

    // Stores the outcome without the count, since the bytes of this call must not be reported
    // again.
    ReadResult finish(std::size_t count, ReadEnd end, common::Error error) {
        end_ = end;
        error_ = error;
        return ReadResult{count, end, std::move(error)};
    }

    std::span<const std::byte> data_;
    std::size_t fed_ = 0;
    InflateStream inflate_;
    ReadEnd end_ = ReadEnd::more;
    common::Error error_;
};

}  // namespace

common::Status checkMethod(std::uint16_t method) {
    if (method == kMethodStored || method == kMethodDeflate) return {};
    return errorOf(kZipUnsupportedMethod);
}

common::Result<std::unique_ptr<EntryDecoder>> EntryDecoder::create(std::uint16_t method,
                                                                   std::span<const std::byte> data) {
    if (common::Status supported = checkMethod(method); !supported) return supported.error();
    // checkMethod has let only two methods through, so whatever is not stored from here on is
    // deflate.
    if (method == kMethodStored) return std::unique_ptr<EntryDecoder>(std::make_unique<StoredDecoder>(data));
    auto decoder = std::make_unique<DeflateDecoder>(data);
    if (!decoder->init()) return errorOf("flate: out of memory");
    return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

// Copies the three values it needs, so the entry itself need not outlive the check.
EntryCheck::EntryCheck(const ZipEntry& entry)
    : declaredSize_(entry.uncompressedSize),
      recordedCrc_(entry.crc32),
      alwaysCompareCrc_(entry.hasDataDescriptor()) {}

ReadResult EntryCheck::check(std::span<const std::byte> produced, ReadResult decoded) {
    if (finished_) return ReadResult{0, final_.end, final_.error};
    return remember(judge(produced, std::move(decoded), std::nullopt));
}

// producedCrc must cover all of `produced` and start from 0, as the CRC-32 of a separate block
// does.
ReadResult EntryCheck::check(std::span<const std::byte> produced, ReadResult decoded, std::uint32_t producedCrc) {
    if (finished_) return ReadResult{0, final_.end, final_.error};
    return remember(judge(produced, std::move(decoded), producedCrc));
}

ReadResult EntryCheck::remember(ReadResult result) {
    if (result.end != ReadEnd::more) {
        finished_ = true;
        // Kept with a count of 0, ready for later calls, while the result returned now keeps its
        // own count.
        final_ = ReadResult{0, result.end, result.error};
    }
    return result;
}

ReadResult EntryCheck::judge(std::span<const std::byte> produced, ReadResult decoded,
                             std::optional<std::uint32_t> producedCrc) {
    // seen_ never exceeds declaredSize_, so this cannot wrap.
    const std::uint64_t room = declaredSize_ - seen_;
    if (produced.size() > room) {
        // The data is not valid whatever its checksum: no CRC-32 is compared.
        seen_ = declaredSize_;
        // With 2 bytes declared and 3 produced, 2 are passed on with the failure. room is below
        // produced.size() here, so the cast loses nothing.
        return failure(static_cast<std::size_t>(room), errorOf(kZipNotValid));
    }
    if (producedCrc) {
        // Gives the CRC-32 of the two blocks joined, from their checksums and the second one's
        // length, without touching the bytes.
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, *producedCrc, static_cast<z_off_t>(produced.size())));
    } else {
        crc_ = static_cast<std::uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(produced.data()), produced.size()));
    }
    seen_ += produced.size();
    decoded.count = produced.size();
    // The total size and checksum mean something only at the end of the data; a decoder's own
    // failure passes through unchanged.
    if (decoded.end != ReadEnd::endOfData) return decoded;
    // Can only mean too few bytes, as too many were caught above. It comes before the checksum, so
    // short data is reported as such.
    if (seen_ != declaredSize_) return failure(decoded.count, errorOf(kZipUnexpectedEof));
    if ((alwaysCompareCrc_ || recordedCrc_ != 0) && crc_ != recordedCrc_) {
        return failure(decoded.count, errorOf(kZipChecksum));
    }
    return decoded;
}

common::Result<ZipEntryReader> ZipEntryReader::open(const ZipArchive& archive, const ZipEntry& entry) {
    // The local header is examined before the method, so an entry with both faults reports the
    // header.
    auto data = archive.entryData(entry);
    if (!data) return data.error();
    auto decoder = EntryDecoder::create(entry.method, data.value());
    if (!decoder) return decoder.error();
    return ZipEntryReader(std::move(decoder).value(), entry);
}

ReadResult ZipEntryReader::read(std::span<std::byte> buffer) {
    ReadResult decoded = decoder_->decode(buffer);
    // Both arguments use `decoded`, but moving a ReadResult leaves its count as it was, so their
    // order of evaluation does not matter.
    return check_.check(std::span<const std::byte>(buffer.data(), decoded.count), std::move(decoded));
}

}  // namespace install
