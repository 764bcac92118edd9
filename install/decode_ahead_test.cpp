#include "install/decode_ahead.h"

#include "install/zip_test_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>

namespace install {
namespace {

using testing::buildZip;
using testing::TestEntry;

std::string text(std::size_t size, char seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 7 + i / 13) % 23);
    return out;
}

// Reads the current entry's chunks to the last one: the bytes and how it
// ended. Each chunk carries the CRC-32 of its own bytes.
std::pair<std::string, ReadResult> drain(DecodeAhead& source) {
    std::string bytes;
    for (;;) {
        const DecodedChunk& chunk = source.next();
        const auto* data = reinterpret_cast<const Bytef*>(chunk.buffer.data());
        EXPECT_EQ(chunk.crc, crc32_z(0, data, chunk.decoded.count));
        bytes.append(reinterpret_cast<const char*>(data), chunk.decoded.count);
        if (chunk.decoded.end != ReadEnd::more) return {bytes, chunk.decoded};
    }
}

// Entries asked for in order, some passed over (as kept entries are), some
// with damaged data: each asked-for entry gets exactly its own bytes and its
// own ending, decoded on the caller's thread or by one or more decoders
// sharing a pool as small as two chunks (a decoder ahead must never take the
// last room the entry being written needs).
TEST(DecodeAhead, HandsOutEachEntryInOrder) {
    const std::vector<TestEntry> entries = {
        {.name = "big1", .data = text(1'500'000, 'a')},   // more chunks than the pool holds
        {.name = "skipped", .data = text(900'000, 'b')},  // passed over half decoded
        {.name = "small", .data = "tiny", .method = 0},
        {.name = "empty", .data = ""},
        {.name = "method", .data = "x", .method = 12, .storedData = "x"},
        {.name = "skipped2", .data = text(10, 'c')},
        {.name = "big2", .data = text(700'000, 'd')},
        {.name = "corrupt", .data = "x", .storedData = std::string("\x07", 1)},
        {.name = "big3", .data = text(1'100'000, 'f')},
        {.name = "small2", .data = text(5'000, 'g')},
        {.name = "last", .data = text(300'000, 'e')},
    };
    const testing::BuiltZip zip = buildZip(entries);
    auto archive = ZipArchive::open(zip.span());
    ASSERT_TRUE(archive.ok());
    std::vector<const ZipEntry*> list;
    for (const ZipEntry& entry : archive.value().entries()) list.push_back(&entry);

    struct Setup {
        std::size_t decoders;
        std::size_t chunks;
    };
    const Setup setups[] = {{0, kChunksAhead}, {1, 2}, {2, 2}, {2, 3}, {2, kChunksAhead}, {4, 6}};
    for (const Setup& setup : setups) {
        SCOPED_TRACE(std::to_string(setup.decoders) + " decoders, " + std::to_string(setup.chunks) + " chunks");
        DecodeAhead source(archive.value(), list, setup.decoders, setup.chunks);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string& name = entries[i].name;
            SCOPED_TRACE(name);
            if (name.rfind("skipped", 0) == 0) continue;
            const common::Status opened = source.begin(*list[i]);
            if (name == "method") {
                ASSERT_FALSE(opened.ok());
                EXPECT_EQ(opened.error().text, kZipUnsupportedMethod);
                continue;
            }
            ASSERT_TRUE(opened.ok());
            const auto [bytes, end] = drain(source);
            if (name == "corrupt") {
                EXPECT_EQ(end.error.text, std::string(kFlateCorruptPrefix) + "1");
            } else {
                EXPECT_EQ(end.end, ReadEnd::endOfData);
                EXPECT_TRUE(bytes == entries[i].data);
            }
            // Past the last chunk: damaged data, never the next entry's bytes.
            EXPECT_EQ(source.next().decoded.end, ReadEnd::failed);
        }
    }
}

// The run may stop at any entry (a copy failure): the helper stops with it.
TEST(DecodeAhead, StopsEarly) {
    const testing::BuiltZip zip = buildZip({{.name = "a", .data = text(2'000'000, 'a')},
                                            {.name = "b", .data = text(2'000'000, 'b')}});
    auto archive = ZipArchive::open(zip.span());
    ASSERT_TRUE(archive.ok());
    DecodeAhead source(archive.value(), {&archive.value().entries()[0], &archive.value().entries()[1]});
    ASSERT_TRUE(source.begin(archive.value().entries()[0]).ok());
    EXPECT_EQ(source.next().decoded.count, kCopyChunkSize);
    // Leaving the scope must not wait for the rest to be decoded or deadlock.
}

}  // namespace
}  // namespace install
