// fatal: the error box, then exit code 1 at once.
#include "startup/fatal.h"

#include "common/run_log.h"
#include "os/session/error_box.h"
#include "startup/exit_code.h"
#include "startup/messages.h"

namespace startup {

void fatal(std::string_view utf8Message) {
    common::logLine("fatal: " + std::string(utf8Message));
    os::showErrorBox(messages::errorBoxCaption, utf8Message);
    common::logLine("exit code 1");
    os::endProcess(static_cast<std::uint32_t>(ExitCode::fatal));
}

}  // namespace startup
