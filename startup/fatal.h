// The installer's one way of reporting a failure before the wizard runs: a
// modal error box without an owner window, then the end of the process with
// exit code 1. Nothing of the caller runs after the box has been closed.
#pragma once

#include <string_view>

namespace startup {

// Shows `utf8Message` in an error box (one OK button, the stop icon, the
// caption "Εγκατάσταση Tirvalen Lab"), waits until the user closes it and
// ends the process at once with exit code 1. Never returns.
[[noreturn]] void fatal(std::string_view utf8Message);

}  // namespace startup
