// The exit code of a wizard that a command line opened (opensWizard, such as
// `winget install --interactive` sends): what deployment tools read from an
// unattended run, taken from how the wizard's last installation ended.
#pragma once

#include "startup/exit_code.h"
#include "wizard/install_status.h"

namespace startup {

// From the status record the wizard left when its window closed:
//  - success: the last installation completed (done, no error);
//  - installFailed: it failed (done with an error), or the window closed
//    while it ran (started, not done: the folder is half installed);
//  - cancelled: none was started (the zero record).
ExitCode wizardExitCode(const wizard::installStatus& last);

}  // namespace startup
