#include "install/extraction/entry_copy.h"

#include "install/zip/zip_entry_reader.h"
#include "install/zip/zip_test_builder.h"

#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <functional>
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

// Canonical Huffman codes from code lengths, as deflate assigns them.
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::uint32_t count[16] = {};
    for (int length : lengths) {
        if (length > 0) ++count[length];
    }
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] > 0) codes[symbol] = next[lengths[symbol]]++;
    }
    return codes;
}

// The code lengths of one dynamic block: of the code length code (indexed by
// symbol, 0-18), of the literal/length code (257 or more; the count sent is
// the size) and of the distance code. The code lengths are sent each as a
// symbol of its own, unless `lengthSymbols` gives the code length code's
// symbols to send instead (a symbol and the value of its extra bits).
struct BlockCodes {
    std::vector<int> lengthCode;
    std::vector<int> literal;
    std::vector<int> distance;
    std::vector<std::pair<int, int>> lengthSymbols{};
};

// The header of a last dynamic block with these codes.
void putDynamicHeader(Bits& bits, const BlockCodes& codes) {
    bits.put(1, 1);  // last block
    bits.put(2, 2);  // dynamic codes
    bits.put(static_cast<std::uint32_t>(codes.literal.size() - 257), 5);
    bits.put(static_cast<std::uint32_t>(codes.distance.size() - 1), 5);
    bits.put(15, 4);  // all 19 code length code lengths, in deflate's order
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
        bits.put(static_cast<std::uint32_t>(codes.lengthCode[symbol]), 3);
    }
    const std::vector<std::uint32_t> lengthCodes = canonicalCodes(codes.lengthCode);
    std::vector<std::pair<int, int>> sent = codes.lengthSymbols;
    if (sent.empty()) {
        for (const std::vector<int>* lengths : {&codes.literal, &codes.distance}) {
            for (int length : *lengths) sent.emplace_back(length, 0);
        }
    }
    for (const auto& [symbol, extra] : sent) {
        bits.code(lengthCodes[symbol], codes.lengthCode[symbol]);
        if (symbol >= 16) bits.put(static_cast<std::uint32_t>(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    }
}

// A last dynamic block with these codes and then `symbols`: literal bytes,
// 256 (the end) and 257 (3 bytes at distance 1, distance symbol 0).
std::string dynamicBlock(const BlockCodes& codes, const std::vector<int>& symbols) {
    Bits bits;
    putDynamicHeader(bits, codes);
    const std::vector<std::uint32_t> literalCodes = canonicalCodes(codes.literal);
    const std::vector<std::uint32_t> distanceCodes = canonicalCodes(codes.distance);
    for (int symbol : symbols) {
        bits.code(literalCodes[symbol], codes.literal[symbol]);
        if (symbol == 257) bits.code(distanceCodes[0], codes.distance[0]);
    }
    return bits.bytes();
}

// A last block with the fixed codes and `symbols`: literal/length symbols,
// each length symbol (257 and above) followed by its distance symbol; every
// extra bit is zero.
std::string fixedBlock(const std::vector<int>& symbols) {
    Bits bits;
    bits.put(1, 1);  // last block
    bits.put(1, 2);  // fixed codes
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const int symbol = symbols[i];
        if (symbol < 144) {
            bits.code(static_cast<std::uint32_t>(0x30 + symbol), 8);
        } else if (symbol < 256) {
            bits.code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
        } else if (symbol < 280) {
            bits.code(static_cast<std::uint32_t>(symbol - 256), 7);
        } else {
            bits.code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
        }
        if (symbol <= 256) continue;
        bits.put(0, symbol >= 265 && symbol < 285 ? (symbol - 261) / 4 : 0);
        const int distance = symbols[++i];
        bits.code(static_cast<std::uint32_t>(distance), 5);
        bits.put(0, distance < 4 ? 0 : std::min(13, distance / 2 - 1));
    }
    return bits.bytes();
}

// Code lengths for a few symbols, zero for the others.
std::vector<int> lengths(std::size_t size, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> result(size, 0);
    for (const auto& [symbol, length] : set) result[symbol] = length;
    return result;
}

// Blocks that use the edges of what zlib accepts as a code: an empty or a
// single one-bit distance code is accepted, any other code that leaves code
// space unused is refused. Each comes with what a decoder that accepts the
// code gives.
struct EdgeBlock {
    const char* label;
    std::string stream;
    std::string output;
    const char* error;  // zlib's, "" when it accepts the block
};

std::vector<EdgeBlock> edgeBlocks() {
    // 'A' and the end with one bit each; no distance code at all.
    const std::vector<int> twoLiterals = lengths(257, {{65, 1}, {256, 1}});
    std::vector<int> thousandAs(1000, 65);
    thousandAs.push_back(256);
    // 'A' with one bit, the end and 3 bytes at distance 1 with two bits each.
    const std::vector<int> withCopies = lengths(258, {{65, 1}, {256, 2}, {257, 2}});
    std::vector<int> copies{65};
    copies.insert(copies.end(), 1000, 257);
    copies.push_back(256);
    const std::string copied(3001, 'A');
    std::vector<EdgeBlock> blocks{
        {"no distance code",
         dynamicBlock({lengths(19, {{0, 1}, {1, 1}}), twoLiterals, {0}}, thousandAs),
         std::string(1000, 'A'),
         ""},
        {"incomplete code length code",
         dynamicBlock({lengths(19, {{0, 1}, {1, 2}}), twoLiterals, {0}}, thousandAs),
         std::string(1000, 'A'),
         "flate: corrupt input before offset"},
        {"single one-bit distance code",
         dynamicBlock({lengths(19, {{0, 1}, {1, 2}, {2, 2}}), withCopies, {1}}, copies),
         copied,
         ""},
        {"incomplete distance code",
         dynamicBlock({lengths(19, {{0, 1}, {1, 2}, {2, 2}}), withCopies, {2, 2}}, copies),
         copied,
         "flate: corrupt input before offset"},
        {"single one-bit literal/length code",
         dynamicBlock({lengths(19, {{0, 1}, {1, 1}}), lengths(257, {{256, 1}}), {0}}, {256}),
         "",
         ""},
    };
    // Streams zlib refuses that a lenient decoder takes to a clean end, with
    // what it then gives (libdeflate 1.14 takes each of them).
    const std::vector<int> lengthCode = lengths(19, {{0, 1}, {1, 2}, {2, 2}});
    const auto withTail = [](const BlockCodes& codes, const std::function<void(Bits&)>& tail) {
        Bits bits;
        putDynamicHeader(bits, codes);
        tail(bits);
        return bits.bytes();
    };
    // Literal/length codes of withCopies: 'A' 0, the end 10, 257 11.
    const std::string unusedDistance = withTail({lengthCode, withCopies, {1}}, [](Bits& bits) {
        bits.code(0, 1);  // 'A'
        bits.code(3, 2);  // 3 bytes
        bits.code(1, 1);  // at the distance code's unused code word
        bits.code(2, 2);  // the end
    });
    const std::string noDistanceCode = withTail({lengthCode, withCopies, {0}}, [](Bits& bits) {
        bits.code(0, 1);  // 'A'
        bits.code(3, 2);  // 3 bytes at a distance the block has no code for
        bits.code(0, 1);
        bits.code(2, 2);  // the end
    });
    const std::string unusedEnd =
        withTail({lengths(19, {{0, 1}, {1, 1}}), lengths(257, {{256, 1}}), {0}}, [](Bits& bits) {
            bits.code(1, 1);  // the unused code word of a code that has only the end
        });
    const auto manyLengths = [](std::size_t literals, std::size_t distances) {
        return BlockCodes{lengths(19, {{0, 1}, {1, 2}, {2, 2}}),
                          lengths(literals, {{65, 1}, {256, 2}, {257, 2}}), lengths(distances, {{0, 1}})};
    };
    // 'A' and the end with one bit each: 65 zeros, 1, 190 zeros, 1; then a
    // run for the one distance code length that runs past the end.
    const std::vector<std::pair<int, int>> upToTheEnd{{18, 54}, {1, 0}, {18, 127}, {18, 41}, {1, 0}};
    std::vector<std::pair<int, int>> zerosPastTheEnd = upToTheEnd;
    zerosPastTheEnd.emplace_back(17, 7);  // 10 zeros
    std::vector<std::pair<int, int>> repeatPastTheEnd = upToTheEnd;
    repeatPastTheEnd.emplace_back(16, 0);  // the last length 3 times
    std::vector<int> longCopies{65};
    for (int i = 0; i < 100; ++i) longCopies.insert(longCopies.end(), {285, 0});  // 258 bytes at distance 1
    const std::string farCopied(1 + 101 * 258, 'A');
    const char* const refused = "flate: corrupt input before offset";
    std::vector<EdgeBlock> lenient{
        {"unused code word of a single one-bit distance code", unusedDistance, "AAAA", refused},
        {"copy in a block without distance codes", noDistanceCode, "AAAA", refused},
        {"unused code word of a literal/length code of only the end", unusedEnd, "", refused},
        {"symbol 286 in a fixed block", fixedBlock({65, 286, 0, 256}), std::string(259, 'A'), refused},
        {"symbol 287 in a fixed block", fixedBlock({65, 287, 0, 256}), std::string(259, 'A'), refused},
        {"distance symbol 30 in a fixed block", fixedBlock([&] {
             auto symbols = longCopies;
             symbols.insert(symbols.end(), {285, 30, 256});
             return symbols;
         }()),
         farCopied, refused},
        {"distance symbol 31 in a fixed block", fixedBlock([&] {
             auto symbols = longCopies;
             symbols.insert(symbols.end(), {285, 31, 256});
             return symbols;
         }()),
         farCopied, refused},
        {"HLIT 30", dynamicBlock(manyLengths(287, 1), copies), copied, refused},
        {"HLIT 31", dynamicBlock(manyLengths(288, 1), copies), copied, refused},
        {"HDIST 30", dynamicBlock(manyLengths(258, 31), copies), copied, refused},
        {"HDIST 31", dynamicBlock(manyLengths(258, 32), copies), copied, refused},
        {"zero run past the end of the code lengths",
         dynamicBlock({lengths(19, {{1, 1}, {17, 2}, {18, 2}}), twoLiterals, {0}, zerosPastTheEnd}, thousandAs),
         std::string(1000, 'A'), refused},
        {"repeat past the end of the code lengths",
         dynamicBlock({lengths(19, {{1, 1}, {16, 2}, {18, 2}}), twoLiterals, {1}, repeatPastTheEnd}, thousandAs),
         std::string(1000, 'A'), refused},
    };
    blocks.insert(blocks.end(), lenient.begin(), lenient.end());
    return blocks;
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

// Whichever way an entry takes (whole or streamed by igzip, by zlib, or
// stored), the outcome is zlib's to the byte: the same failure text, the
// same bytes in the file and the same count reported, for clean entries and
// for every kind of damage. Each case runs with a bound above the entry (the
// whole way) and with none (the streamed way).
TEST(EntryCopier, EveryWayEndsAsZlibDoes) {
    const std::string big = sample(3000000, 1);
    const std::string head = testing::deflateRaw(big.substr(0, 1500000), Z_SYNC_FLUSH);
    struct Case {
        std::string label;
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
    std::vector<Case> all(std::begin(cases), std::end(cases));
    std::vector<EdgeBlock> edges = edgeBlocks();
    for (const EdgeBlock& edge : edges) {
        all.push_back({edge.label, {.name = "x", .data = edge.output, .storedData = edge.stream}, edge.error});
        all.push_back({std::string(edge.label) + ", zero checksum",
                       {.name = "x0", .data = edge.output, .crc = 0, .storedData = edge.stream},
                       edge.error});
    }
    EntryCopier zlib(0, Decoding::zlibOnly);
    EntryCopier whole(std::size_t{64} << 20);
    EntryCopier streamed(0);
    for (const Case& c : all) {
        SCOPED_TRACE(c.label);
        const Copied expected = copyWith(zlib, c.entry);
        EXPECT_EQ(expected.error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(expected.reported, expected.content.size());
        EXPECT_EQ(copyWith(whole, c.entry), expected);
        EXPECT_EQ(copyWith(streamed, c.entry), expected);
    }
}

// The igzip the copier streams with accepts exactly the codes zlib accepts:
// it refuses the incomplete ones (so its bytes are never ahead of zlib's
// verdict) and still takes the empty and single one-bit codes (so such
// entries keep the fast way).
TEST(EntryCopier, IgzipTakesTheCodesZlibTakes) {
    for (const EdgeBlock& edge : edgeBlocks()) {
        SCOPED_TRACE(edge.label);
        std::string out(edge.output.size() + 16, '\0');
        inflate_state state;
        isal_inflate_init(&state);
        state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(edge.stream.data()));
        state.avail_in = static_cast<std::uint32_t>(edge.stream.size());
        state.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        state.avail_out = static_cast<std::uint32_t>(out.size());
        const bool igzipTakesIt = isal_inflate_stateless(&state) == ISAL_DECOMP_OK;

        z_stream zlib{};
        ASSERT_EQ(inflateInit2(&zlib, -15), Z_OK);
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(edge.stream.data()));
        zlib.avail_in = static_cast<uInt>(edge.stream.size());
        zlib.next_out = reinterpret_cast<Bytef*>(out.data());
        zlib.avail_out = static_cast<uInt>(out.size());
        const bool zlibTakesIt = inflate(&zlib, Z_FINISH) == Z_STREAM_END;
        inflateEnd(&zlib);

        EXPECT_EQ(zlibTakesIt, std::string(edge.error).empty());
        EXPECT_EQ(igzipTakesIt, zlibTakesIt);
    }
}

// Bits flipped in the first block's header of real streams (small
// alphabets, some Huffman-only, so the codes are short and many mutations
// still parse): igzip never takes a stream zlib refuses, and where both take
// one they give the same bytes.
TEST(EntryCopier, IgzipRefusesEveryMutatedHeaderZlibRefuses) {
    std::vector<std::string> streams;
    for (std::uint32_t seed = 0; seed < 16; ++seed) {
        std::mt19937 random(seed);
        std::string text(3000, '\0');
        for (char& c : text) c = static_cast<char>('!' + random() % (2 + seed * 16));
        streams.push_back(testing::deflateRaw(text, Z_FINISH, 1 + static_cast<int>(seed % 9)));
    }
    std::mt19937 random(12345);
    std::string zlibOut(1 << 16, '\0');
    std::string igzipOut(1 << 16, '\0');
    int refusedByZlib = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string stream = streams[random() % streams.size()];
        for (auto flips = 1 + random() % 3; flips > 0; --flips) {
            stream[random() % std::min<std::size_t>(stream.size(), 80)] ^= static_cast<char>(1u << (random() % 8));
        }
        z_stream zlib{};
        ASSERT_EQ(inflateInit2(&zlib, -15), Z_OK);
        zlib.next_in = reinterpret_cast<Bytef*>(stream.data());
        zlib.avail_in = static_cast<uInt>(stream.size());
        zlib.next_out = reinterpret_cast<Bytef*>(zlibOut.data());
        zlib.avail_out = static_cast<uInt>(zlibOut.size());
        const int zlibResult = inflate(&zlib, Z_FINISH);
        const std::size_t zlibCount = zlib.total_out;
        inflateEnd(&zlib);
        inflate_state state;
        isal_inflate_init(&state);
        state.next_in = reinterpret_cast<std::uint8_t*>(stream.data());
        state.avail_in = static_cast<std::uint32_t>(stream.size());
        state.next_out = reinterpret_cast<std::uint8_t*>(igzipOut.data());
        state.avail_out = static_cast<std::uint32_t>(igzipOut.size());
        const bool igzipTakesIt = isal_inflate_stateless(&state) == ISAL_DECOMP_OK;
        if (zlibResult == Z_STREAM_END && igzipTakesIt) {
            ASSERT_EQ(igzipOut.substr(0, state.total_out), zlibOut.substr(0, zlibCount)) << "round " << round;
        } else if (zlibResult != Z_STREAM_END && zlibResult != Z_BUF_ERROR) {
            ++refusedByZlib;
            ASSERT_FALSE(igzipTakesIt) << "round " << round << ": zlib says " << zlib.msg;
        }
    }
    EXPECT_GT(refusedByZlib, 5000);  // the mutations do reach the checks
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
