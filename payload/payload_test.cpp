// The embedded payload reads back byte for byte as the file that was built
// in (payload/testdata/sample.bin), in place.
#include "payload/payload.h"

#include "expected_payload.h"  // generated: the same file as an array

#include <gtest/gtest.h>

#include <algorithm>

namespace payload {
namespace {

// All 256 byte values, NULs included, and the file's exact length come back.
TEST(PayloadBytes, AreTheEmbeddedFileExactly) {
    const std::span<const std::byte> bytes = payloadBytes();
    ASSERT_EQ(bytes.size(), sizeof expectedPayload);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::byte*>(expectedPayload)));
}

// The digest the build recorded is that of the embedded file (as sha256sum
// gives it for payload/testdata/sample.bin).
TEST(PayloadBytes, CarryTheirSha256) {
    EXPECT_EQ(payloadSha256(), "fe48408a17eba8da7f2189131785cf189870607409a4d5bddd1a77e812d42d4c");
}

}  // namespace
}  // namespace payload
