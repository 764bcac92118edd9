// Names of the exit codes.
#include "startup/exit_code.h"

namespace startup {

std::string_view toString(ExitCode code) {
    switch (code) {
        case ExitCode::success: return "success";
        case ExitCode::fatal: return "fatal";
    }
    return "unknown";
}

}  // namespace startup
