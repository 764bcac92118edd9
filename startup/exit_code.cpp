// Names of the exit codes.
#include "startup/exit_code.h"

namespace startup {

std::string_view toString(ExitCode code) {
    switch (code) {
        case ExitCode::success: return "success";
        case ExitCode::fatal: return "fatal";
        case ExitCode::invalidSwitches: return "invalid switches";
        case ExitCode::installFailed: return "install failed";
        case ExitCode::anotherCopyRunning: return "another copy running";
        case ExitCode::elevationRequired: return "elevation required";
        case ExitCode::cancelled: return "cancelled";
    }
    return "unknown";
}

}  // namespace startup
