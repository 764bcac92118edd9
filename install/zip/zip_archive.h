// The zip container over bytes held in memory, read in place: end record
// (with its ZIP64 form), central directory and local headers, as PKWARE's
// APPNOTE.TXT describes them. It never copies the archive and never reads
// outside the bytes it is given; decoding entry data is zip_entry_reader's job.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// Error texts of the container, shared by the entry reader.
inline constexpr std::string_view kZipNotValid = "zip: not a valid zip file";
inline constexpr std::string_view kZipUnsupportedMethod = "zip: unsupported compression algorithm";

// Compression methods this reader decodes.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// General-purpose flag bit 3: sizes and CRC-32 follow the data in a data
// descriptor; the local header holds zeros, the central directory the values.
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// One central-directory entry, sizes and offset already widened by the ZIP64
// extra field where the entry carries one.
struct ZipEntry {
    // The stored name bytes, taken as UTF-8: a view of the archive's own
    // bytes, so it lives as long as they do (the archive needs them anyway).
    std::string_view name;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint8_t creatorSystem = 0;  // high byte of "version made by"

    bool hasDataDescriptor() const { return (flags & kFlagDataDescriptor) != 0; }
};

// A directory entry: the name ends in "/", or the external attributes mark a
// directory the way the creator system writes them (MS-DOS bit 0x10 for
// MS-DOS, NTFS and VFAT; S_IFDIR in the upper 16 bits for Unix and macOS).
bool isDirectory(const ZipEntry& entry);

class ZipArchive {
public:
    // Reads the end record and the central directory. Fails with
    // kZipNotValid when either is missing or damaged. The archive keeps a
    // view of `bytes`, which must outlive it.
    static common::Result<ZipArchive> open(std::span<const std::byte> bytes);

    // Entries in central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The entry's stored data after checking its local header: the
    // `compressedSize` bytes that follow it, cut short where the archive ends
    // (the decoder then reports the missing bytes). Fails with kZipNotValid
    // when the local header is missing or damaged.
    common::Result<std::span<const std::byte>> entryData(const ZipEntry& entry) const;

private:
    ZipArchive(std::span<const std::byte> bytes, std::vector<ZipEntry> entries)
        : bytes_(bytes), entries_(std::move(entries)) {}

    std::span<const std::byte> bytes_;
    std::vector<ZipEntry> entries_;
};

}  // namespace install
