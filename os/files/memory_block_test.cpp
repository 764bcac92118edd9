#include "os/files/memory_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace os {
namespace {

std::byte patternAt(std::size_t at) { return static_cast<std::byte>(static_cast<unsigned char>(at * 7)); }

// The whole block is zeroed and writable, stays where it is when the owner
// moves, and a moved-from owner holds nothing.
TEST(MemoryBlock, GivesZeroedWritableBytesThatMoveWithTheirOwner) {
    constexpr std::size_t kSize = (8u << 20) + 123;
    auto allocated = MemoryBlock::allocate(kSize);
    ASSERT_TRUE(allocated.ok()) << allocated.error().text;
    MemoryBlock block = std::move(allocated).value();
    const std::span<std::byte> bytes = block.bytes();
    ASSERT_EQ(bytes.size(), kSize);
    for (std::size_t at = 0; at < kSize; at += 4096) EXPECT_EQ(bytes[at], std::byte{0}) << at;
    EXPECT_EQ(bytes[kSize - 1], std::byte{0});
    for (std::size_t at = 0; at < kSize; ++at) bytes[at] = patternAt(at);

    MemoryBlock moved;
    moved = std::move(block);
    EXPECT_TRUE(block.bytes().empty());
    ASSERT_EQ(moved.bytes().data(), bytes.data());
    EXPECT_EQ(moved.bytes()[kSize - 1], patternAt(kSize - 1));
}

TEST(MemoryBlock, EmptyBlockHoldsNothing) {
    auto allocated = MemoryBlock::allocate(0);
    ASSERT_TRUE(allocated.ok());
    EXPECT_TRUE(allocated.value().bytes().empty());
}

// Far more than any address space holds: an error, not a crash.
TEST(MemoryBlock, ImpossibleSizeIsAnError) {
    auto allocated = MemoryBlock::allocate(SIZE_MAX - 4096);
    ASSERT_FALSE(allocated.ok());
    EXPECT_NE(allocated.error().text.find("memory: "), std::string::npos);
}

}  // namespace
}  // namespace os
