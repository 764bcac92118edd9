// The payload: the zip archive of the application, placed into the setup
// program's image when it is built and read in place from there.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace payload {

// The archive's bytes in the program's read-only data: the same memory on
// every call, never copied, never written, valid for the life of the process.
// Empty when the program was built without a payload.
std::span<const std::byte> payloadBytes();

// The SHA-256 of payloadBytes(), 64 lower-case hexadecimal digits, worked out
// by the build from the same file (payload/payload_digest.cmake).
std::string_view payloadSha256();

}  // namespace payload
