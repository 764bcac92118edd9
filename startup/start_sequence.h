// The order of start-up: the privilege test, the elevated relaunch, the
// payload test and the hand-over to the wizard. Decisions only: every
// question to the system and every action goes through StartupPlatform, so
// the sequence runs the same against the system and against a test's fake.
#pragma once

#include "common/result.h"
#include "os/session/desktop_session.h"
#include "startup/exit_code.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace startup {

// A payload of fewer bytes than this counts as missing.
inline constexpr std::size_t minimumPayloadSize = 1000;

// What start-up needs of the system. The real one is SystemStartupPlatform.
class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;

    // This process's session: its user, number and window station.
    virtual os::SessionFacts session() = 0;
    // The privilege test: true when the process may write under HKEY_LOCAL_MACHINE.
    virtual bool isAdmin() = 0;
    // True when the process token is already elevated.
    virtual bool tokenElevated() = 0;
    // False when User Account Control is switched off, so that the elevation
    // prompt cannot raise the process's rights.
    virtual bool userAccountControlOn() = 0;
    // True when this process was started by a relaunch of the setup program;
    // clears the mark so that no child inherits it.
    virtual bool takeRelaunchMark() = 0;
    // Marks the environment that the relaunched copy may inherit.
    virtual void setRelaunchMark() = 0;
    // Gives up this copy's instance mark (os/session/instance_mark.h), so that the
    // relaunched copy can take it.
    virtual void giveUpInstanceMark() = 0;
    // The full path of the running setup program.
    virtual common::Result<std::string> ownExecutablePath() = 0;
    // Launches `program` through the elevation prompt; the answer of
    // ShellExecuteW, success only when greater than 32.
    virtual std::intptr_t launchElevated(const std::string& program) = 0;
    // The payload built into the program.
    virtual std::span<const std::byte> payload() = 0;
    // The window phase; returns the exit code once the wizard has ended.
    virtual ExitCode runWizard(std::span<const std::byte> payload) = 0;
    // The real one shows the error box and never returns. A fake records the
    // message and returns; the sequence then stops and answers ExitCode::fatal.
    virtual void fatal(std::string_view message) = 0;
};

// Why no window can be shown to anyone, or nothing when one can: a process
// of LocalSystem (the WebView2 Runtime does not run as LocalSystem), of
// session 0 (services' session, with no interactive desktop) or on a window
// station that no screen shows.
std::optional<std::string> whyNoDesktop(const os::SessionFacts& session);

// Runs start-up to its end and answers the process's exit code:
// success after a launched relaunch, the wizard's once it has ended, fatal
// after platform.fatal (which returns only in tests). Without a desktop
// (whyNoDesktop) it answers fatal at once and shows nothing: an error box
// there would wait for a click that nobody can make; the run log says why.
// The relaunch happens at most once: a process that fails the privilege test
// reports the approval message instead of relaunching when elevation cannot
// help (its token is already elevated, User Account Control is off) or when
// it is itself a relaunched copy (some other configuration started it without
// the rights the relaunch asked for).
ExitCode runStartup(StartupPlatform& platform);

// The relaunch through the elevation prompt: the program's own path, no
// arguments. Answers success once the elevated copy has been launched, else
// fatal after platform.fatal with the reason.
ExitCode elevate(StartupPlatform& platform);

// True when a payload of `size` bytes is real (minimumPayloadSize or more).
bool payloadPresent(std::size_t size);

}  // namespace startup
