// Reading the zip container: one function per on-disk record, every field
// read through the bounds-checked cursor below, every offset from the archive
// checked against its length before use.
#include "install/zip/zip_archive.h"

#include <algorithm>
#include <optional>

namespace install {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

constexpr std::size_t kEndRecordLength = 22;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64EndRecordLength = 56;
constexpr std::size_t kCentralHeaderLength = 46;
constexpr std::size_t kLocalHeaderLength = 30;
constexpr std::size_t kMaxCommentLength = 0xFFFF;

constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint8_t kCreatorMsDos = 0;
constexpr std::uint8_t kCreatorUnix = 3;
constexpr std::uint8_t kCreatorNtfs = 11;
constexpr std::uint8_t kCreatorVfat = 14;
constexpr std::uint8_t kCreatorMacOs = 19;
constexpr std::uint32_t kMsDosDirectory = 0x10;
constexpr std::uint32_t kUnixTypeMask = 0170000;  // S_IFMT
constexpr std::uint32_t kUnixDirectory = 0040000;  // S_IFDIR

common::Error notValid() { return common::Error{std::string(kZipNotValid), 0}; }

// Sequential little-endian reads over a span. A read past the end yields 0,
// moves to the end and marks the cursor failed, so a caller checks ok() once
// after a group of reads.
class Cursor {
public:
    explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }

    std::span<const std::byte> bytes(std::size_t length) {
        if (length > remaining()) return fail();
        auto part = bytes_.subspan(position_, length);
        position_ += length;
        return part;
    }

    void skip(std::size_t length) { (void)bytes(length); }
    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }
    bool ok() const { return !failed_; }

private:
    std::uint64_t take(std::size_t length) {
        const auto part = bytes(length);
        std::uint64_t value = 0;
        for (std::size_t i = part.size(); i > 0; --i) value = (value << 8) | std::to_integer<std::uint64_t>(part[i - 1]);
        return value;
    }

    std::span<const std::byte> fail() {
        failed_ = true;
        position_ = bytes_.size();
        return {};
    }

    std::span<const std::byte> bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// The part [offset, offset + length) of `bytes`, or nothing when it does not
// lie wholly inside; written so that no sum can wrap.
std::optional<std::span<const std::byte>> slice(std::span<const std::byte> bytes, std::uint64_t offset,
                                                std::uint64_t length) {
    if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// What the end records say about the central directory.
struct DirectoryLocation {
    std::uint32_t disk = 0;           // the number of the disk holding the end record
    std::uint32_t directoryDisk = 0;  // the disk where the central directory starts
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t entryCount = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t recordOffset = 0;  // where the end record that gave these values starts
};

// A refusal of the end records, with the reason for the run's log; the user
// sees only that the package is damaged.
common::Error refused(const std::string& reason) { return common::Error{std::string(kZipNotValid) + ": " + reason, 0}; }

// The end record is sought backwards from the end, over at most the longest
// comment it can have. The candidate nearest the end whose comment fits wins:
// an earlier signature may belong to data inside the comment or to an
// archive stored inside this one.
std::optional<std::size_t> findEndRecord(std::span<const std::byte> bytes) {
    if (bytes.size() < kEndRecordLength) return std::nullopt;
    const std::size_t last = bytes.size() - kEndRecordLength;
    const std::size_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
    for (std::size_t position = last + 1; position-- > first;) {
        Cursor record(bytes.subspan(position));
        if (record.u32() != kEndSignature) continue;
        record.skip(16);
        const std::uint16_t commentLength = record.u16();
        if (commentLength <= record.remaining()) return position;
    }
    return std::nullopt;
}

// The ZIP64 end record, found through the locator just before the end record.
// No locator: the 32-bit values stand (they may be genuine maxima).
common::Result<DirectoryLocation> readZip64EndRecord(std::span<const std::byte> bytes, std::size_t endRecord,
                                                     DirectoryLocation location) {
    if (endRecord < kZip64LocatorLength) return location;
    Cursor locator(bytes.subspan(endRecord - kZip64LocatorLength, kZip64LocatorLength));
    if (locator.u32() != kZip64LocatorSignature) return location;
    const std::uint32_t recordDisk = locator.u32();
    const std::uint64_t recordOffset = locator.u64();
    // One file is one disk: a record on another disk is not in these bytes.
    if (recordDisk != 0) return refused("the ZIP64 locator names disk " + std::to_string(recordDisk));

    const auto recordBytes = slice(bytes, recordOffset, kZip64EndRecordLength);
    if (!recordBytes) return notValid();
    Cursor record(*recordBytes);
    if (record.u32() != kZip64EndSignature) return notValid();
    record.skip(8 + 2 + 2);  // size of the record, versions
    location.disk = record.u32();
    location.directoryDisk = record.u32();
    location.entriesOnDisk = record.u64();
    location.entryCount = record.u64();
    location.size = record.u64();
    location.offset = record.u64();
    location.recordOffset = recordOffset;
    return location;
}

// Refuses what a single, whole archive cannot say: the end record that gave
// `location` (at `location.recordOffset`) belongs to a split or spanned set
// (another disk, or fewer entries here than in all), or its central
// directory overlaps it or lies beyond it.
common::Status checkSingleDisk(const DirectoryLocation& location) {
    if (location.disk != 0 || location.directoryDisk != 0) {
        return refused("the end record names disk " + std::to_string(location.disk) + ", the central directory disk " +
                       std::to_string(location.directoryDisk) + " (a split archive)");
    }
    if (location.entriesOnDisk != location.entryCount) {
        return refused("the end record counts " + std::to_string(location.entriesOnDisk) +
                       " entries on this disk and " + std::to_string(location.entryCount) + " in all");
    }
    if (location.offset > location.recordOffset || location.size > location.recordOffset - location.offset) {
        return refused("the central directory (offset " + std::to_string(location.offset) + ", size " +
                       std::to_string(location.size) + ") does not end before its end record at " +
                       std::to_string(location.recordOffset));
    }
    return {};
}

common::Result<DirectoryLocation> readEndRecord(std::span<const std::byte> bytes) {
    const auto position = findEndRecord(bytes);
    if (!position) return notValid();
    Cursor record(bytes.subspan(*position, kEndRecordLength));
    record.skip(4);  // signature
    DirectoryLocation location;
    location.disk = record.u16();
    location.directoryDisk = record.u16();
    location.entriesOnDisk = record.u16();
    location.entryCount = record.u16();
    location.size = record.u32();
    location.offset = record.u32();
    location.recordOffset = *position;
    // A saturated field defers to the ZIP64 end record, which then holds
    // every value.
    const bool saturated = location.disk == 0xFFFF || location.directoryDisk == 0xFFFF ||
                           location.entriesOnDisk == 0xFFFF || location.entryCount == 0xFFFF ||
                           location.size == 0xFFFFFFFF || location.offset == 0xFFFFFFFF;
    if (saturated) {
        auto widened = readZip64EndRecord(bytes, *position, location);
        if (!widened) return widened.error();
        location = widened.value();
    }
    if (common::Status single = checkSingleDisk(location); !single) return single.error();
    return location;
}

// The ZIP64 extra field holds, in this order, each of the uncompressed size,
// compressed size and local header offset whose 32-bit field is saturated.
common::Status applyZip64Extra(std::span<const std::byte> extra, ZipEntry& entry, bool needUncompressed,
                               bool needCompressed, bool needOffset) {
    Cursor blocks(extra);
    while (blocks.remaining() >= 4) {
        const std::uint16_t id = blocks.u16();
        const std::uint16_t length = blocks.u16();
        if (length > blocks.remaining()) break;  // a damaged trailing block is ignored
        Cursor field(blocks.bytes(length));
        if (id != kZip64ExtraId) continue;
        if (needUncompressed) entry.uncompressedSize = field.u64();
        if (needCompressed) entry.compressedSize = field.u64();
        if (needOffset) entry.localHeaderOffset = field.u64();
        if (!field.ok()) return notValid();
        break;
    }
    return {};
}

common::Result<ZipEntry> readCentralEntry(Cursor& directory) {
    if (directory.u32() != kCentralSignature) return notValid();
    ZipEntry entry;
    const std::uint16_t madeBy = directory.u16();
    entry.creatorSystem = static_cast<std::uint8_t>(madeBy >> 8);
    directory.skip(2);  // version needed
    entry.flags = directory.u16();
    entry.method = directory.u16();
    directory.skip(4);  // modification time and date
    entry.crc32 = directory.u32();
    const std::uint32_t compressedSize = directory.u32();
    const std::uint32_t uncompressedSize = directory.u32();
    const std::uint16_t nameLength = directory.u16();
    const std::uint16_t extraLength = directory.u16();
    const std::uint16_t commentLength = directory.u16();
    directory.skip(2 + 2);  // disk number, internal attributes
    entry.externalAttributes = directory.u32();
    const std::uint32_t localHeaderOffset = directory.u32();
    if (!directory.ok()) return notValid();

    const auto name = directory.bytes(nameLength);
    const auto extra = directory.bytes(extraLength);
    directory.skip(commentLength);
    if (!directory.ok()) return notValid();

    entry.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
    entry.compressedSize = compressedSize;
    entry.uncompressedSize = uncompressedSize;
    entry.localHeaderOffset = localHeaderOffset;
    auto widened = applyZip64Extra(extra, entry, uncompressedSize == 0xFFFFFFFF, compressedSize == 0xFFFFFFFF,
                                   localHeaderOffset == 0xFFFFFFFF);
    if (!widened) return widened.error();
    return entry;
}

common::Result<std::vector<ZipEntry>> readCentralDirectory(std::span<const std::byte> bytes,
                                                           DirectoryLocation location) {
    Cursor directory(bytes.subspan(static_cast<std::size_t>(location.offset)));
    std::vector<ZipEntry> entries;
    // The count comes from the archive: reserve only what the bytes can hold.
    entries.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(location.entryCount, directory.remaining() / kCentralHeaderLength)));
    for (std::uint64_t i = 0; i < location.entryCount; ++i) {
        auto entry = readCentralEntry(directory);
        if (!entry) return entry.error();
        entries.push_back(std::move(entry).value());
    }
    return entries;
}

}  // namespace

bool isDirectory(const ZipEntry& entry) {
    if (!entry.name.empty() && entry.name.back() == '/') return true;
    switch (entry.creatorSystem) {
        case kCreatorMsDos:
        case kCreatorNtfs:
        case kCreatorVfat:
            return (entry.externalAttributes & kMsDosDirectory) != 0;
        case kCreatorUnix:
        case kCreatorMacOs:
            return ((entry.externalAttributes >> 16) & kUnixTypeMask) == kUnixDirectory;
        default:
            return false;
    }
}

common::Result<ZipArchive> ZipArchive::open(std::span<const std::byte> bytes) {
    auto location = readEndRecord(bytes);
    if (!location) return location.error();
    auto entries = readCentralDirectory(bytes, location.value());
    if (!entries) return entries.error();
    return ZipArchive(bytes, std::move(entries).value());
}

common::Result<std::span<const std::byte>> ZipArchive::entryData(const ZipEntry& entry) const {
    const auto headerBytes = slice(bytes_, entry.localHeaderOffset, kLocalHeaderLength);
    if (!headerBytes) return notValid();
    Cursor header(*headerBytes);
    if (header.u32() != kLocalSignature) return notValid();
    header.skip(22);  // versions, flags, method, time, date, CRC-32, sizes (the central values rule)
    const std::uint16_t nameLength = header.u16();
    const std::uint16_t extraLength = header.u16();

    const std::uint64_t dataOffset = entry.localHeaderOffset + kLocalHeaderLength + nameLength + extraLength;
    if (dataOffset > bytes_.size()) return notValid();
    const std::uint64_t available = bytes_.size() - dataOffset;
    return bytes_.subspan(static_cast<std::size_t>(dataOffset),
                          static_cast<std::size_t>(std::min(entry.compressedSize, available)));
}

}  // namespace install
