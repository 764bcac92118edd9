// Facts about the machine and the program that the run's log records. Asking
// never fails for the caller: what cannot be had is answered as empty text.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace os {

// "Windows 10.0.22631" from the kernel's own version (RtlGetVersion, which
// no compatibility setting alters); POSIX: the kernel's name and release.
std::string systemVersion();

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, computed by the
// system's cryptography (Windows CNG, bcrypt.dll from System32). Empty when
// the system does not answer; the POSIX build has no such service and always
// answers empty.
std::string sha256Hex(std::span<const std::byte> bytes);

}  // namespace os
