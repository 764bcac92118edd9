// Start-up decisions: privilege test first, then relaunch or payload test,
// then the wizard. Nothing here talks to the system directly.
#include "startup/start_sequence.h"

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

ExitCode elevate(StartupPlatform& platform) {
    const common::Result<std::string> program = platform.ownExecutablePath();
    if (!program) return fail(platform, messages::programNotFound);
    platform.setRelaunchMark();
    if (platform.launchElevated(program.value()) <= lastShellExecuteError) {
        return fail(platform, messages::approvalNeeded);
    }
    return ExitCode::success;
}

ExitCode runStartup(StartupPlatform& platform) {
    // Taken first, whatever follows, so that no child of this process inherits it.
    const bool relaunched = platform.takeRelaunchMark();
    if (!platform.isAdmin()) {
        // In each of these cases another copy would only fail the same test
        // again and start the next one, for ever and without a window.
        if (relaunched || platform.tokenElevated() || !platform.userAccountControlOn()) {
            return fail(platform, messages::approvalNeeded);
        }
        return elevate(platform);
    }
    const std::span<const std::byte> payload = platform.payload();
    if (!payloadPresent(payload.size())) return fail(platform, messages::packageMissing);
    platform.runWizard(payload);
    return ExitCode::success;
}

}  // namespace startup
