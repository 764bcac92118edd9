// The payload: the zip archive of the application, placed into the setup
// program's image when it is built and read in place from there.
#pragma once

#include <cstddef>
#include <span>

namespace payload {

// The archive's bytes in the program's read-only data: the same memory on
// every call, never copied, never written, valid for the life of the process.
// Empty when the program was built without a payload.
std::span<const std::byte> payloadBytes();

}  // namespace payload
