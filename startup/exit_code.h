// The setup program's exit codes. Numbers are never reused or renumbered;
// a retired code stays behind as a comment.
#pragma once

#include <string_view>

namespace startup {

// The wizard ends with success or fatal. The unattended installation, and
// the wizard that switches opened (startup/unattended/command_line.h,
// opensWizard), also answer the Windows Installer codes that deployment
// tools (Intune, Configuration Manager, winget) already read: success, retry
// later, cancelled, failed.
enum class ExitCode : int {
    success = 0,                // the entry returned: after the elevated relaunch, once the wizard has ended,
                                // or after an unattended installation that completed
    fatal = 1,                  // after the error box of fatal
    invalidSwitches = 87,       // ERROR_INVALID_PARAMETER: the command line's switches are wrong
    installFailed = 1603,       // ERROR_INSTALL_FAILURE: an unattended installation failed, or the installation
                                // of a wizard opened by switches; the log says why
    cancelled = 1602,           // ERROR_INSTALL_USEREXIT: a wizard opened by switches closed before an
                                // installation was started
    anotherCopyRunning = 1618,  // ERROR_INSTALL_ALREADY_RUNNING: another copy holds the instance mark
    elevationRequired = 740,    // ERROR_ELEVATION_REQUIRED: unattended without administrator rights
};

// "success", "fatal", "invalid switches", "install failed", "another copy
// running", "elevation required", "cancelled", or "unknown" for a number not listed.
std::string_view toString(ExitCode code);

}  // namespace startup
