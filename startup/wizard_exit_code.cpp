// The outcome of a wizard opened by switches, as an exit code.
#include "startup/wizard_exit_code.h"

namespace startup {

ExitCode wizardExitCode(const wizard::installStatus& last) {
    if (last.Done) return last.Error.empty() ? ExitCode::success : ExitCode::installFailed;
    const bool started = last.Percent != 0 || !last.Message.empty() || !last.Error.empty();
    return started ? ExitCode::installFailed : ExitCode::cancelled;
}

}  // namespace startup
