// Start-up decisions: privilege test first, then relaunch or payload test,
// then the wizard. Nothing here talks to the system directly.
#include "startup/start_sequence.h"

#include "common/run_log.h"
#include "startup/messages.h"

namespace startup {

namespace {

// ShellExecuteW answers above this value only on success.
constexpr std::intptr_t lastShellExecuteError = 32;

ExitCode fail(StartupPlatform& platform, std::string_view message) {
    platform.fatal(message);
    return ExitCode::fatal;
}

}  // namespace

bool payloadPresent(std::size_t size) { return size >= minimumPayloadSize; }

std::optional<std::string> whyNoDesktop(const os::SessionFacts& session) {
    if (session.localSystem) return "running as LocalSystem, where the WebView2 Runtime does not run";
    if (session.sessionId == 0) return "running in session 0, which has no interactive desktop";
    if (!session.visibleWindowStation) return "the window station is not shown on any screen";
    return std::nullopt;
}

ExitCode elevate(StartupPlatform& platform) {
    const common::Result<std::string> program = platform.ownExecutablePath();
    if (!program) {
        common::logLine("own path: " + program.error().text);
        return fail(platform, messages::programNotFound);
    }
    platform.setRelaunchMark();
    // The elevated copy may start before this one has ended.
    platform.giveUpInstanceMark();
    const std::intptr_t answer = platform.launchElevated(program.value());
    common::logLine("relaunch through the elevation prompt: ShellExecuteW answered " + std::to_string(answer) +
                    (answer > lastShellExecuteError ? " (launched)" : " (not launched)"));
    if (answer <= lastShellExecuteError) {
        return fail(platform, messages::approvalNeeded);
    }
    return ExitCode::success;
}

ExitCode runStartup(StartupPlatform& platform) {
    // Taken first, whatever follows, so that no child of this process inherits it.
    const bool relaunched = platform.takeRelaunchMark();
    if (relaunched) common::logLine("started by a relaunch");
    if (const std::optional<std::string> reason = whyNoDesktop(platform.session())) {
        common::logLine("no desktop: " + *reason + "; no window is attempted, exit code 1");
        return ExitCode::fatal;
    }
    if (!platform.isAdmin()) {
        common::logLine("privilege test: HKEY_LOCAL_MACHINE\\SOFTWARE not writable");
        // In each of these cases another copy would only fail the same test
        // again and start the next one, for ever and without a window.
        const bool elevated = platform.tokenElevated();
        const bool uacOn = !elevated && platform.userAccountControlOn();
        if (relaunched || elevated || !uacOn) {
            common::logLine(relaunched ? "no second relaunch: this copy was relaunched already"
                            : elevated ? "no relaunch: the token is elevated already"
                                       : "no relaunch: User Account Control is off (EnableLUA 0)");
            return fail(platform, messages::approvalNeeded);
        }
        return elevate(platform);
    }
    common::logLine("privilege test: passed");
    const std::span<const std::byte> payload = platform.payload();
    if (!payloadPresent(payload.size())) return fail(platform, messages::packageMissing);
    return platform.runWizard(payload);
}

}  // namespace startup
