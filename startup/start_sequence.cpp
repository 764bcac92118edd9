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
    if (platform.launchElevated(program.value()) <= lastShellExecuteError) {
        return fail(platform, messages::approvalNeeded);
    }
    return ExitCode::success;
}

ExitCode runStartup(StartupPlatform& platform) {
    if (!platform.isAdmin()) {
        // Relaunching an elevated process would only fail the same test again, for ever.
        if (platform.tokenElevated()) return fail(platform, messages::approvalNeeded);
        return elevate(platform);
    }
    const std::span<const std::byte> payload = platform.payload();
    if (!payloadPresent(payload.size())) return fail(platform, messages::packageMissing);
    platform.runWizard(payload);
    return ExitCode::success;
}

}  // namespace startup
