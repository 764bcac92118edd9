// Test helper: writes small zip archives in memory (stored or deflate, data
// descriptors, ZIP64 fields, creator systems and attributes) and lets a test
// damage them field by field. Only the tests include it.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace install::testing {

struct TestEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 8;
    bool dataDescriptor = false;
    bool zip64 = false;  // sizes and offset saturated, real values in the ZIP64 extra field
    std::uint8_t creator = 3;
    std::uint32_t externalAttributes = 0100644u << 16;
    std::optional<std::uint32_t> crc{};              // recorded CRC-32 instead of the real one
    std::optional<std::uint64_t> declaredSize{};      // recorded uncompressed size instead of the real one
    std::optional<std::string> storedData{};         // the bytes stored instead of the encoded data
};

struct BuiltZip {
    std::vector<std::byte> bytes;
    std::vector<std::size_t> localHeaders;    // offset of each local header
    std::vector<std::size_t> centralHeaders;  // offset of each central-directory entry
    std::size_t endRecord = 0;                // offset of the (32-bit) end record

    std::span<const std::byte> span() const { return bytes; }
    void put16(std::size_t at, std::uint16_t v) { putLe(at, v, 2); }
    void put32(std::size_t at, std::uint32_t v) { putLe(at, v, 4); }
    void put64(std::size_t at, std::uint64_t v) { putLe(at, v, 8); }
    void putLe(std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
    }
};

// Raw deflate of `data`; with Z_SYNC_FLUSH the stream is left open at a byte
// boundary, so a test can append a damaged block.
inline std::string deflateRaw(std::string_view data, int flush = Z_FINISH, int level = Z_DEFAULT_COMPRESSION) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
    s.next_in = reinterpret_cast<const Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, flush);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

class ZipBuilder {
public:
    // zip64End: also write the ZIP64 end record and its locator, with the
    // 32-bit end record saturated.
    BuiltZip build(const std::vector<TestEntry>& entries, bool zip64End = false) {
        BuiltZip zip;
        out_ = &zip.bytes;
        std::vector<Prepared> prepared;
        for (const TestEntry& entry : entries) {
            Prepared p{entry, entry.storedData ? *entry.storedData : encode(entry), crcOf(entry.data), 0};
            if (entry.crc) p.crc = *entry.crc;
            p.offset = zip.bytes.size();
            zip.localHeaders.push_back(p.offset);
            writeLocal(p);
            prepared.push_back(std::move(p));
        }
        const std::size_t centralStart = zip.bytes.size();
        for (const Prepared& p : prepared) {
            zip.centralHeaders.push_back(zip.bytes.size());
            writeCentral(p);
        }
        const std::size_t centralSize = zip.bytes.size() - centralStart;
        if (zip64End) {
            const std::size_t record = zip.bytes.size();
            u32(0x06064b50); u64(44); u16(45); u16(45); u32(0); u32(0);
            u64(entries.size()); u64(entries.size()); u64(centralSize); u64(centralStart);
            u32(0x07064b50); u32(0); u64(record); u32(1);
        }
        zip.endRecord = zip.bytes.size();
        u32(0x06054b50); u16(0); u16(0);
        const auto count = static_cast<std::uint16_t>(zip64End ? 0xFFFF : entries.size());
        u16(count); u16(count);
        u32(zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(centralSize));
        u32(zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(centralStart));
        u16(0);
        return zip;
    }

private:
    struct Prepared {
        TestEntry entry;
        std::string stored;
        std::uint32_t crc;
        std::size_t offset;
    };

    static std::string encode(const TestEntry& entry) {
        return entry.method == 8 ? deflateRaw(entry.data) : entry.data;
    }

    std::uint64_t declared(const Prepared& p) const {
        return p.entry.declaredSize ? *p.entry.declaredSize : p.entry.data.size();
    }

    std::uint16_t flags(const Prepared& p) const { return p.entry.dataDescriptor ? 0x0808 : 0x0800; }

    std::string zip64Extra(const Prepared& p, bool withOffset) const {
        std::string extra;
        auto add = [&extra](std::uint64_t v, int width) {
            for (int i = 0; i < width; ++i) extra.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        add(0x0001, 2);
        add(withOffset ? 24 : 16, 2);
        add(declared(p), 8);
        add(p.stored.size(), 8);
        if (withOffset) add(p.offset, 8);
        return extra;
    }

    void writeLocal(const Prepared& p) {
        const bool dd = p.entry.dataDescriptor;
        const bool z64 = p.entry.zip64;
        const std::string extra = z64 ? zip64Extra(p, false) : std::string();
        u32(0x04034b50); u16(z64 ? 45 : 20); u16(flags(p)); u16(p.entry.method); u16(0); u16(0x21);
        u32(dd ? 0 : p.crc);
        u32(dd ? 0 : z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(p.stored.size()));
        u32(dd ? 0 : z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(declared(p)));
        u16(static_cast<std::uint16_t>(p.entry.name.size())); u16(static_cast<std::uint16_t>(extra.size()));
        raw(p.entry.name); raw(extra); raw(p.stored);
        if (dd) {
            u32(0x08074b50); u32(p.crc);
            if (z64) { u64(p.stored.size()); u64(declared(p)); }
            else { u32(static_cast<std::uint32_t>(p.stored.size())); u32(static_cast<std::uint32_t>(declared(p))); }
        }
    }

    void writeCentral(const Prepared& p) {
        const bool z64 = p.entry.zip64;
        const std::string extra = z64 ? zip64Extra(p, true) : std::string();
        u32(0x02014b50); u16(static_cast<std::uint16_t>((p.entry.creator << 8) | 45)); u16(z64 ? 45 : 20);
        u16(flags(p)); u16(p.entry.method); u16(0); u16(0x21); u32(p.crc);
        u32(z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(p.stored.size()));
        u32(z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(declared(p)));
        u16(static_cast<std::uint16_t>(p.entry.name.size())); u16(static_cast<std::uint16_t>(extra.size()));
        u16(0); u16(0); u16(0); u32(p.entry.externalAttributes);
        u32(z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(p.offset));
        raw(p.entry.name); raw(extra);
    }

    void le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out_->push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    }
    void u16(std::uint64_t v) { le(v, 2); }
    void u32(std::uint64_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    void raw(std::string_view s) {
        const auto* begin = reinterpret_cast<const std::byte*>(s.data());
        out_->insert(out_->end(), begin, begin + s.size());
    }

    std::vector<std::byte>* out_ = nullptr;
};

inline BuiltZip buildZip(const std::vector<TestEntry>& entries, bool zip64End = false) {
    return ZipBuilder().build(entries, zip64End);
}

inline std::vector<std::byte> bytesOf(std::string_view text) {
    std::vector<std::byte> out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

}  // namespace install::testing
