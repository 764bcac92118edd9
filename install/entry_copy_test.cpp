#include "install/entry_copy.h"

#include "install/zip_entry_reader.h"
#include "install/zip_test_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace install {
namespace {

using testing::buildZip;
using testing::TestEntry;

// A file in memory; its writes fail once `room` bytes are exceeded.
class MemoryFile final : public os::OutputFile {
public:
    explicit MemoryFile(std::size_t room = SIZE_MAX) : room_(room) {}
    common::Status write(std::span<const std::byte> bytes) override {
        if (bytes.size() > room_ - content.size()) return common::Error{"write out.bin: No space left on device", 28};
        content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    common::Status close() override { return {}; }
    std::string content;

private:
    std::size_t room_;
};

// Bytes deflate shrinks by about half, with long repeats here and there.
std::string sample(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        if (text.size() > 1000 && random() % 8 == 0) {
            text += text.substr(random() % (text.size() - 600), 300 + random() % 300);
        } else {
            text.push_back("abcdefgh<>?php \n"[random() % 16]);
        }
    }
    text.resize(size);
    return text;
}

// Deflate's bits, least significant first; Huffman codes most significant
// bit first.
class Bits {
public:
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) push((value >> i) & 1);
    }
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) push((value >> i) & 1);
    }
    const std::string& bytes() const { return out_; }

private:
    void push(unsigned bit) {
        if (used_ == 0) out_.push_back('\0');
        out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (bit << used_));
        used_ = (used_ + 1) % 8;
    }
    std::string out_;
    int used_ = 0;
};

// A last block whose literal/length code is incomplete: 'A' (65), the end
// (256) and length 258 (285) with two bits each, and one distance code (1)
// with one bit; then 'A' and 2000 copies of 258 bytes at distance 1. zlib
// refuses the code ("invalid literal/lengths set"); a lenient decoder
// (igzip) gives 516,001 bytes of 'A'.
std::string incompleteCodeBlock() {
    Bits bits;
    bits.put(1, 1);  // last block
    bits.put(2, 2);  // dynamic codes
    bits.put(29, 5);  // 286 literal/length code lengths
    bits.put(0, 5);   // 1 distance code length
    bits.put(14, 4);  // 18 code length code lengths, in deflate's order:
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1}) {
        bits.put(symbol == 18 ? 1 : (symbol == 1 || symbol == 2) ? 2 : 0, 3);
    }
    // Code length codes: 18 (a run of 11-138 zeros) is 0, 1 is 10, 2 is 11.
    const auto zeros = [&](std::uint32_t count) {
        bits.code(0, 1);
        bits.put(count - 11, 7);
    };
    const auto lengthTwo = [&] { bits.code(3, 2); };
    zeros(65);
    lengthTwo();  // 65
    zeros(138);
    zeros(52);
    lengthTwo();  // 256
    zeros(28);
    lengthTwo();      // 285
    bits.code(2, 2);  // the distance code: length 1
    bits.code(0, 2);  // 'A'
    for (int i = 0; i < 2000; ++i) {
        bits.code(2, 2);  // 258 bytes
        bits.code(0, 1);  // at distance 1
    }
    bits.code(1, 2);  // end of block
    return bits.bytes();
}

struct Copied {
    std::string error;  // empty on success
    std::string content;
    std::uint64_t reported = 0;

    bool operator==(const Copied&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Copied& c) {
    return out << "{error \"" << c.error << "\", " << c.content.size() << " bytes, " << c.reported << " reported}";
}

Copied copyWith(EntryCopier& copier, const TestEntry& entry, std::size_t room = SIZE_MAX) {
    const testing::BuiltZip zip = buildZip({entry});
    auto archive = ZipArchive::open(zip.span());
    EXPECT_TRUE(archive);
    const ZipEntry& zipEntry = archive.value().entries().at(0);
    auto data = archive.value().entryData(zipEntry);
    EXPECT_TRUE(data);
    MemoryFile file(room);
    Copied copied;
    const common::Status status =
        copier.copy(zipEntry, data.value(), file, [&](std::uint64_t count) {
            copied.reported += count;
            return true;
        });
    if (!status) copied.error = status.error().text;
    copied.content = std::move(file.content);
    return copied;
}

// Whichever way an entry takes (whole with libdeflate, streamed by zlib, or
// stored), the outcome is zlib's to the byte: the same failure text, the
// same bytes in the file and the same count reported, for clean entries and
// for every kind of damage. Each case runs with a bound above the entry (the
// whole way) and with none (the streamed way).
TEST(EntryCopier, EveryWayEndsAsZlibDoes) {
    const std::string big = sample(3000000, 1);
    const std::string head = testing::deflateRaw(big.substr(0, 1500000), Z_SYNC_FLUSH);
    struct Case {
        const char* label;
        TestEntry entry;
        const char* error;  // zlib's, for the record
    };
    const std::string reviewHead = sample(300000, 11);
    const std::string review = testing::deflateRaw(reviewHead, Z_SYNC_FLUSH) + incompleteCodeBlock();
    const std::string reviewOut = reviewHead + std::string(516001, 'A');
    const Case cases[] = {
        {"empty", {.name = "e", .data = ""}, ""},
        {"small", {.name = "s", .data = sample(1000, 2)}, ""},
        {"three chunks", {.name = "m", .data = sample(600000, 3)}, ""},
        {"large", {.name = "l", .data = big}, ""},
        {"with a data descriptor", {.name = "d", .data = sample(300000, 4), .dataDescriptor = true}, ""},
        {"stored", {.name = "st", .data = sample(600000, 5), .method = 0}, ""},
        {"checksum", {.name = "c", .data = big, .crc = 1}, "zip: checksum error"},
        {"zero checksum, not compared", {.name = "z", .data = sample(5000, 6), .crc = 0}, ""},
        {"zero checksum with a descriptor",
         {.name = "zd", .data = sample(5000, 6), .dataDescriptor = true, .crc = 0},
         "zip: checksum error"},
        {"shorter than declared", {.name = "sh", .data = big, .declaredSize = big.size() + 5}, "unexpected EOF"},
        {"longer than declared", {.name = "lo", .data = big, .declaredSize = 1000000}, "zip: not a valid zip file"},
        {"stored, shorter than declared",
         {.name = "ss", .data = sample(9000, 7), .method = 0, .declaredSize = 9005},
         "unexpected EOF"},
        {"stored, longer than declared",
         {.name = "sl", .data = sample(600000, 8), .method = 0, .declaredSize = 300000},
         "zip: not a valid zip file"},
        {"reserved block type after 1.5 MB",
         {.name = "r", .data = big, .storedData = head + "\xFF"},
         "flate: corrupt input before offset"},
        {"stream cut short", {.name = "t", .data = big, .storedData = head}, "unexpected EOF"},
        {"incomplete code after 300,000 bytes, right checksum",
         {.name = "i", .data = reviewOut, .storedData = review},
         "flate: corrupt input before offset"},
        {"incomplete code after 300,000 bytes, wrong checksum",
         {.name = "iw", .data = reviewOut, .crc = 1, .storedData = review},
         "flate: corrupt input before offset"},
        {"bad block in a small entry",
         {.name = "b", .data = sample(2000, 9), .storedData = std::string("\x07\xFF\xFF\xFF", 4)},
         "flate: corrupt input before offset"},
    };
    EntryCopier zlib(0, Decoding::zlibOnly);
    EntryCopier whole(std::size_t{64} << 20);
    EntryCopier streamed(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Copied expected = copyWith(zlib, c.entry);
        EXPECT_EQ(expected.error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(expected.reported, expected.content.size());
        EXPECT_EQ(copyWith(whole, c.entry), expected);
        EXPECT_EQ(copyWith(streamed, c.entry), expected);
    }
}

// A write that fails part-way ends the copy with the file's own error, and
// whichever way the entry takes, what was written before it is on disk and
// counted exactly as on zlib's way, chunk by chunk (900,000 bytes with room
// for 600,000: two chunks of 262,144).
TEST(EntryCopier, AFailedWriteEndsTheCopy) {
    const TestEntry entry{.name = "w", .data = sample(900000, 10)};
    EntryCopier zlib(0, Decoding::zlibOnly);
    const Copied expected = copyWith(zlib, entry, 600000);
    EXPECT_EQ(expected.error, "write out.bin: No space left on device");
    EXPECT_EQ(expected.content.size(), 2 * kCopyChunkSize);
    EXPECT_EQ(expected.reported, expected.content.size());
    for (std::size_t limit : {std::size_t{64} << 20, std::size_t{0}}) {
        SCOPED_TRACE(limit);
        EntryCopier copier(limit);
        EXPECT_EQ(copyWith(copier, entry, 600000), expected);
    }
}

}  // namespace
}  // namespace install
