// The order of the unattended installation and the exit code of each outcome.
#include "startup/unattended/unattended.h"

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
    for (const std::string& ignored : switches.ignored) common::logLine("switch accepted and ignored: " + ignored);
    common::logLine("switches: folder " + switches.folder.value_or("(default)") + ", log " +
                    (switches.log && !switches.log->empty() ? *switches.log : std::string("(default)")));
}

bool someoneCanCloseABox(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    return !switches.silent && !whyNoDesktop(platform.session());
}

ExitCode showHelp(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    if (someoneCanCloseABox(platform, switches)) platform.showUsage(usageText());
    return ExitCode::success;
}

ExitCode refuse(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    common::logLine("switches refused: " + *switches.refusal);
    common::logLine(std::string(usageText()));
    if (someoneCanCloseABox(platform, switches)) platform.showUsage(usageText());
    return finish(ExitCode::invalidSwitches);
}

// Where the application lives decides: without /DIR the earlier
// installation's folder, so that an upgrade keeps the shop's data in place;
// the default folder only for a first installation.
std::string targetFolder(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    if (switches.folder) return *switches.folder;
    if (std::string earlier = platform.installedFolder(); !earlier.empty()) {
        common::logLine("no /DIR: the earlier installation's folder " + earlier);
        return earlier;
    }
    return platform.defaultFolder();
}

ExitCode install(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    const std::span<const std::byte> payload = platform.payload();
    if (!payloadPresent(payload.size())) {
        common::logLine(std::string(messages::packageMissing));
        return finish(ExitCode::installFailed);
    }
    const std::string folder = targetFolder(platform, switches);
    common::logLine("installing into " + folder);
    return finish(platform.install(folder, payload) ? ExitCode::success : ExitCode::installFailed);
}

// Another copy holds the mark: its log (the default one) stays untouched;
// a /LOG of this line gets the one line that tells why nothing was done.
ExitCode answerAnotherCopy(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    if (switches.log && !switches.log->empty() && platform.openLogBesideAnotherCopy(*switches.log)) {
        logSession(platform.session());
        common::logLine("another copy of the setup program is running; this one does nothing");
        return finish(ExitCode::anotherCopyRunning);
    }
    return ExitCode::anotherCopyRunning;
}

// The log the line asks for: its /LOG, on a refused line too when the value
// itself is usable (else the default log, which then says why).
std::optional<std::string> logOf(const UnattendedSwitches& switches) {
    if (!switches.log || switches.log->empty()) return std::nullopt;
    if (switches.refusal && logPathRefusal(*switches.log)) return std::nullopt;
    return switches.log;
}

}  // namespace

ExitCode runUnattended(UnattendedPlatform& platform, const UnattendedSwitches& switches) {
    const bool refused = switches.refusal.has_value();
    if (!refused && switches.help) return showHelp(platform, switches);
    if (!platform.takeInstanceMark()) return refused ? ExitCode::invalidSwitches : answerAnotherCopy(platform, switches);
    platform.openLog(logOf(switches));
    logSession(platform.session());
    if (refused) return refuse(platform, switches);
    logSwitches(switches);
    if (!platform.isAdmin()) {
        common::logLine("privilege test: HKEY_LOCAL_MACHINE\\SOFTWARE not writable; an unattended installation "
                        "needs administrator rights and asks nobody for them (no relaunch)");
        return finish(ExitCode::elevationRequired);
    }
    common::logLine("privilege test: passed");
    return install(platform, switches);
}

}  // namespace startup
