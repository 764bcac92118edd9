// The order of the unattended installation and the exit code of each outcome.
#include "startup/unattended.h"

#include "common/run_log.h"
#include "startup/messages.h"
#include "startup/start_sequence.h"

namespace startup {

namespace {

ExitCode finish(ExitCode code) {
    common::logLine("unattended installation ends: exit code " + std::to_string(static_cast<int>(code)) + " (" +
                    std::string(toString(code)) + ")");
    return code;
}

void logSession(const os::SessionFacts& session) {
    common::logLine("unattended installation: session " + std::to_string(session.sessionId) +
                    (session.localSystem ? ", LocalSystem" : "") +
                    (session.visibleWindowStation ? "" : ", no visible window station"));
}

void logSwitches(const UnattendedSwitches& switches) {
    common::logLine("switches: folder " + switches.folder.value_or("(default)") + ", log " +
                    (switches.log && !switches.log->empty() ? *switches.log : std::string("(default)")));
}

ExitCode showHelp(UnattendedPlatform& platform, bool silent) {
    if (!silent && !whyNoDesktop(platform.session())) platform.showUsage(usageText());
    return ExitCode::success;
}

ExitCode install(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    const std::span<const std::byte> payload = platform.payload();
    if (!payloadPresent(payload.size())) {
        common::logLine(std::string(messages::packageMissing));
        return finish(ExitCode::installFailed);
    }
    const std::string folder = switches.folder.value_or(platform.defaultFolder());
    common::logLine("installing into " + folder);
    return finish(platform.install(folder, payload) ? ExitCode::success : ExitCode::installFailed);
}

}  // namespace

ExitCode runUnattended(UnattendedPlatform& platform, const common::Result<UnattendedSwitches>& switches) {
    if (switches && switches.value().help) return showHelp(platform, switches.value().silent);
    if (!platform.takeInstanceMark()) {
        return switches ? ExitCode::anotherCopyRunning : ExitCode::invalidSwitches;
    }
    platform.openLog(switches ? switches.value().log : std::nullopt);
    logSession(platform.session());
    if (!switches) {
        common::logLine("switches refused: " + switches.error().text);
        common::logLine(std::string(usageText()));
        return finish(ExitCode::invalidSwitches);
    }
    logSwitches(switches.value());
    if (!platform.isAdmin()) {
        common::logLine("privilege test: HKEY_LOCAL_MACHINE\\SOFTWARE not writable; an unattended installation "
                        "needs administrator rights and asks nobody for them (no relaunch)");
        return finish(ExitCode::elevationRequired);
    }
    common::logLine("privilege test: passed");
    return install(platform, switches.value());
}

}  // namespace startup
