// The setup program's exit codes. Numbers are never reused or renumbered;
// a retired code stays behind as a comment.
#pragma once

#include <string_view>

namespace startup {

enum class ExitCode : int {
    success = 0,  // the entry returned: after the elevated relaunch, or once the wizard has ended
    fatal = 1,    // after the error box of fatal
};

// "success", "fatal", or "unknown" for a number that is not listed.
std::string_view toString(ExitCode code);

}  // namespace startup
