// The unattended installation: what the setup program does when it is
// started with switches (startup/unattended/command_line.h), as Intune, Configuration
// Manager, a start-up script or winget start it, often as SYSTEM in session
// 0 with no desktop. Decisions only: each question to the system and each
// action goes through UnattendedPlatform. This road never makes the page
// file, the web view's data folder, a window or the WebView2 environment,
// and it never relaunches itself.
#pragma once

#include "common/result.h"
#include "os/session/desktop_session.h"
#include "startup/exit_code.h"
#include "startup/unattended/command_line.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace startup {

// What the unattended installation needs of the system. The real one is
// SystemUnattendedPlatform.
class UnattendedPlatform {
public:
    virtual ~UnattendedPlatform() = default;

    // This process's session: its user, number and window station.
    virtual os::SessionFacts session() = 0;
    // Takes the machine-wide instance mark (os/session/instance_mark.h) for the rest
    // of the process; false when another copy holds it.
    virtual bool takeInstanceMark() = 0;
    // Makes the run's log: at `path` when one is given, else the default run
    // log in the temporary folder (for SYSTEM, the system's).
    virtual void openLog(const std::optional<std::string>& path) = 0;
    // Makes the log at `path` only where nothing stands yet and no folder on
    // the way is a link, and never the default log in its place (another
    // copy writes that one); false when it made none.
    virtual bool openLogBesideAnotherCopy(const std::string& path) = 0;
    // The privilege test of the wizard's start-up (HKEY_LOCAL_MACHINE\SOFTWARE writable).
    virtual bool isAdmin() = 0;
    // The payload built into the program.
    virtual std::span<const std::byte> payload() = 0;
    // The folder the wizard proposes for a first installation (wizard::defaultDir).
    virtual std::string defaultFolder() = 0;
    // The folder of the earlier installation the wizard names
    // (sys::findInstalledDir), or empty when there is none.
    virtual std::string installedFolder() = 0;
    // The install sequence (install::runInstall); true when it completed.
    virtual bool install(std::string_view folder, std::span<const std::byte> payload) = 0;
    // The usage in a box with one OK button; returns when it is closed.
    virtual void showUsage(std::string_view text) = 0;
};

// Runs the unattended installation that `switches` asks for and answers the
// exit code, in this order:
//  - /? or /HELP (on a line not refused): the usage in a box when not silent
//    and a desktop is there (whyNoDesktop), else nowhere; success. No mark,
//    no log, nothing installed.
//  - the instance mark: held by another copy, anotherCopyRunning (or
//    invalidSwitches for refused switches); that copy's log stays untouched.
//    With /LOG on a line not refused, this copy says so in a log of its own
//    at that path, when nothing stands there yet (it may be the other copy's).
//  - the log is made, at /LOG when given (on a refused line too, when its
//    value is a usable log path); it names each switch accepted and ignored.
//    Refused switches are written to it with the usage and answer invalidSwitches;
//    when the line asked for no silence and a desktop is there, the usage
//    box shows too, so that the person who typed it learns why.
//  - without administrator rights: elevationRequired, with no relaunch (an
//    elevation prompt in an unattended run would wait for nobody).
//  - the installation goes into the folder of /DIR, else into the earlier
//    installation's folder (installedFolder), else the default folder.
//  - a missing payload, or an installation that does not complete:
//    installFailed; the log holds the failure's status line.
//  - success once the install sequence has published its final success.
// Nothing here shows a box other than the usage, nor starts the application.
ExitCode runUnattended(UnattendedPlatform& platform, const UnattendedSwitches& switches);

}  // namespace startup
