// Reading one entry's data: decoding (stored or raw deflate) and checking
// (declared size, CRC-32) as two steps, so that a caller may run the decoder
// ahead on one thread and the checks, in stream order, on another.
// ZipEntryReader joins the two for callers that read in one place.
#pragma once

#include "common/result.h"
#include "install/zip/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace install {

inline constexpr std::string_view kZipUnexpectedEof = "unexpected EOF";
inline constexpr std::string_view kZipChecksum = "zip: checksum error";
inline constexpr std::string_view kFlateCorruptPrefix = "flate: corrupt input before offset ";

// How a read ended: more data may follow, the data ended, or it failed.
enum class ReadEnd { more, endOfData, failed };

struct ReadResult {
    std::size_t count = 0;  // bytes placed in the caller's buffer, also on failure
    ReadEnd end = ReadEnd::more;
    common::Error error;  // set when end == failed
};

// None for the methods this reader decodes (stored and deflate), else the
// failure kZipUnsupportedMethod.
common::Status checkMethod(std::uint16_t method);

// Turns the stored data of an entry into its bytes. Not copyable or movable:
// zlib's stream state points back at its own z_stream.
class EntryDecoder {
public:
    // Fails with kZipUnsupportedMethod for a method other than 0 and 8.
    static common::Result<std::unique_ptr<EntryDecoder>> create(std::uint16_t method,
                                                                std::span<const std::byte> data);
    virtual ~EntryDecoder() = default;

    // Fills `buffer` completely unless the data ends or fails first. Once it
    // has ended or failed, every later call returns that again with no bytes.
    // Failures: kZipUnexpectedEof when the stored data runs out before the
    // deflate stream ends, kFlateCorruptPrefix + the offset in the stored data
    // where a damaged deflate stream was detected.
    virtual ReadResult decode(std::span<std::byte> buffer) = 0;
};

// Checks decoded bytes in stream order against the entry's declared size and
// CRC-32. Plain state, so it can live on whichever thread consumes the bytes.
class EntryCheck {
public:
    explicit EntryCheck(const ZipEntry& entry);

    // Takes one decoder result and the bytes it produced and returns what the
    // reader of the entry sees: bytes beyond the declared size are cut off and
    // fail with kZipNotValid; at the end of the data, fewer bytes than declared
    // fail with kZipUnexpectedEof, and a CRC-32 that differs from the recorded
    // one fails with kZipChecksum (compared always when the entry has a data
    // descriptor, else only when the recorded value is not 0).
    // After the data has ended or failed, every later call returns that
    // outcome again with no bytes.
    ReadResult check(std::span<const std::byte> produced, ReadResult decoded);

    // The same, for a caller that has the CRC-32 of `produced` already
    // (computed where it was decoded, off the checking thread).
    ReadResult check(std::span<const std::byte> produced, ReadResult decoded, std::uint32_t producedCrc);

private:
    ReadResult judge(std::span<const std::byte> produced, ReadResult decoded, std::optional<std::uint32_t> producedCrc);
    ReadResult remember(ReadResult result);

    std::uint64_t declaredSize_;
    std::uint32_t recordedCrc_;
    bool alwaysCompareCrc_;
    std::uint64_t seen_ = 0;
    std::uint32_t crc_ = 0;
    bool finished_ = false;
    ReadResult final_;
};

// The decoder and the check in one: the entry's data stream.
class ZipEntryReader {
public:
    // Checks the local header (kZipNotValid) and the method
    // (kZipUnsupportedMethod). The archive's bytes must outlive the reader.
    static common::Result<ZipEntryReader> open(const ZipArchive& archive, const ZipEntry& entry);

    // Reads up to buffer.size() bytes; the buffer is filled unless the data
    // ends or fails in this call.
    ReadResult read(std::span<std::byte> buffer);

    // For callers that split decoding from checking.
    EntryDecoder& decoder() { return *decoder_; }
    EntryCheck& check() { return check_; }

private:
    ZipEntryReader(std::unique_ptr<EntryDecoder> decoder, const ZipEntry& entry)
        : decoder_(std::move(decoder)), check_(entry) {}

    std::unique_ptr<EntryDecoder> decoder_;
    EntryCheck check_;
};

}  // namespace install
