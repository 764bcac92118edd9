// Test fixture: raw deflate streams that zlib refuses and a more lenient
// decoder may take, each with the bytes such a decoder would give (as an
// entry's data, so its size and CRC-32 are right and nothing but the
// decoder's verdict tells the stream is damaged). Made bit by bit: each is
// one final block whose header, codes and data are spelled out below; the
// "valid twin" of each (the same block with the fault taken out) decodes to
// the same bytes with zlib. Only the tests include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace install::testing {

struct RefusedStream {
    const char* kind;
    std::vector<std::uint8_t> stream;
    std::string lenientBytes;
};

// The dynamic blocks share one code-length code (0, 1 and 18 two bits long,
// 2 and 17 three) and a literal/length code of "A" and end-of-block, one bit
// each, unless the row says otherwise; the data is "A" then end-of-block.
inline std::vector<RefusedStream> zlibRefusedStreams() {
    return {
        // HLIT = 30: 287 literal/length code lengths, one more than deflate has.
        {"HLIT 30", {0xF5, 0xC0, 0x31, 0x09, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0x6C, 0xF6, 0x2F, 0x65, 0x13, 0x05}, "A"},
        // HDIST = 30: 31 distance code lengths, one more than deflate has.
        {"HDIST 30", {0x05, 0xDE, 0x31, 0x09, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0x6C, 0xF6, 0x2F, 0xA5, 0x4D, 0x04}, "A"},
        // Two distance lengths, the last given as a run of eleven zeros (code 18).
        {"zero run past the end",
         {0x05, 0xC1, 0x31, 0x09, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0x6C, 0xF6, 0x2F, 0xA5, 0x01, 0x04},
         "A"},
        // The literal/length code is end-of-block alone (one bit, "0"); the
        // data is the unused codeword "1".
        {"only end-of-block, its unused codeword", {0x05, 0xC0, 0x31, 0x09, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0xFE, 0xAD, 0x35},
         ""},
        // Literal/length code: length 3 (symbol 257) one bit, "A" and
        // end-of-block two; the distance code a single one-bit code. Data:
        // "A", length 3 with the distance code's unused codeword "1", end.
        {"one-bit distance code, its unused codeword",
         {0x0D, 0xC0, 0x31, 0x09, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0x6C, 0xEB, 0x5F, 0x6A, 0x9A, 0x03},
         "AAAA"},
        // A fixed block: "A", then literal/length symbol 286 (no such length),
        // distance 1, end-of-block; read as length 258.
        {"fixed block, symbol 286", {0x73, 0x1C, 0x03, 0x00}, std::string(259, 'A')},
        {"fixed block, symbol 287", {0x73, 0x1C, 0x07, 0x00}, std::string(259, 'A')},
    };
}

}  // namespace install::testing
