// The setup program's entry: makes the process safe to run from a Downloads
// folder, then takes one of two roads. With no argument, or with switches
// that ask for no silence (opensWizard: `winget install --interactive`), the
// wizard's: enters the main thread's COM apartment and runs start-up, which
// hands over to the wizard window. With other arguments, the unattended
// installation's (startup/unattended/unattended.h), which needs no COM, no
// window and no web view. Linked with -mwindows (GUI subsystem, no console).
#include "common/run_log.h"
#include "os/process/process_start.h"
#include "os/session/instance_mark.h"
#include "payload/payload.h"
#include "startup/fatal.h"
#include "startup/start_sequence.h"
#include "startup/system_platform.h"
#include "startup/unattended/command_line.h"
#include "startup/unattended/run_log_file.h"
#include "startup/unattended/unattended_platform.h"
#include "startup/wizard_exit_code.h"
#include "webview/web_window.h"
#include "wizard/install_status.h"
#include "wizard/wizard_host.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view unexpectedFailure = "Απρόσμενο σφάλμα: ";

startup::ExitCode runWizard(std::span<const std::byte> payload) {
    wizard::runWizardWindow(payload);
    return startup::ExitCode::success;
}

// The wizard of a command line: its folder proposed, and the exit code a
// deployment tool reads (startup/wizard_exit_code.h).
startup::WizardEntry wizardOfSwitches(std::optional<std::string> folder) {
    return [folder = std::move(folder)](std::span<const std::byte> payload) {
        wizard::runWizardWindow(payload, folder);
        return startup::wizardExitCode(wizard::statusSnapshot());
    };
}

void logSwitches(const startup::UnattendedSwitches& switches) {
    for (const std::string& ignored : switches.ignored) common::logLine("switch accepted and ignored: " + ignored);
    common::logLine("wizard opened by switches: folder " + switches.folder.value_or("(the wizard's)") + ", log " +
                    (switches.log && !switches.log->empty() ? *switches.log : std::string("(default)")));
}

}  // namespace

int main() {
    // First of all: no DLL loaded from now on may come from the program's
    // folder. A refusal leaves nothing better to do than go on: every DLL
    // of ours is loaded with an explicit System32 search anyway.
    os::restrictDllSearchToSystem32();
    // Switches mean a deployment tool, often as SYSTEM in session 0: decided
    // before anything of the wizard's road, its desktop check included.
    const std::vector<std::string> arguments = startup::commandLineArguments(os::ownCommandLine());
    std::optional<startup::UnattendedSwitches> switches;
    if (!arguments.empty()) {
        switches = startup::parseSwitches(arguments);
        if (!startup::opensWizard(*switches)) return startup::runUnattendedProgram(arguments, payload::payloadBytes(), payload::payloadSha256());
    }
    // The window's thread must be a single-threaded apartment before the web
    // view exists. A failure shows later, when the window cannot be made.
    const os::ComApartment apartment;
    // A second copy (the icon double-clicked twice, or clicked again while
    // the first copy waits for its elevation prompt) leaves at once, before
    // it replaces the first copy's log or page: the user gets the first
    // copy's window in front instead.
    std::unique_ptr<os::InstanceMark> instanceMark = os::takeInstanceMark(startup::instanceMarkName);
    if (!instanceMark) {
        webview::bringOtherCopyToFront();
        return static_cast<int>(switches ? startup::ExitCode::anotherCopyRunning : startup::ExitCode::success);
    }
    if (switches && switches->log && !switches->log->empty()) {
        startup::openRunLogAt(*switches->log);
    } else {
        startup::openRunLog();
    }
    common::logLine("instance mark: " + instanceMark->how());
    if (switches) logSwitches(*switches);
    try {
        startup::SystemStartupPlatform platform(
            payload::payloadBytes(), switches ? wizardOfSwitches(switches->folder) : startup::WizardEntry(&runWizard),
            std::move(instanceMark), switches ? startup::argumentLine(arguments) : std::string(),
            payload::payloadSha256());
        return static_cast<int>(startup::runStartup(platform));
    } catch (const std::exception& failure) {
        startup::fatal(std::string(unexpectedFailure) + failure.what());
    } catch (...) {
        startup::fatal(std::string(unexpectedFailure) + "unknown exception");
    }
}
