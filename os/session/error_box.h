// The error box of start-up and the immediate end of the process that
// follows it. Used only through startup::fatal.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

// MessageBoxW of user32.dll, loaded from System32 at the time of the call:
// no owner window, `text` and `caption` converted from UTF-8, type 16
// (MB_OK | MB_ICONERROR). Returns when the user has closed the box; the
// box's answer is not reported. POSIX: writes "caption: text" to standard
// error (native tools and tests have no screen).
void showErrorBox(std::string_view caption, std::string_view text);

// The same box with the information icon: type 64 (MB_OK |
// MB_ICONINFORMATION), for texts that report no failure (the usage). POSIX:
// standard error as above.
void showInformationBox(std::string_view caption, std::string_view text);

// Ends the process at once with `exitCode`: no clean-up of callers, no
// static destructors, no handlers registered with atexit.
[[noreturn]] void endProcess(std::uint32_t exitCode);

}  // namespace os
