// The setup program's entry: makes the process safe to run from a Downloads
// folder, then takes one of two roads. With no argument, the wizard's: enters
// the main thread's COM apartment and runs start-up, which hands over to the
// wizard window. With arguments, the unattended installation's
// (startup/unattended/unattended.h), which needs no COM, no window and no web view.
// Linked with -mwindows (GUI subsystem, no console).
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
#include "webview/web_window.h"
#include "wizard/wizard_host.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view unexpectedFailure = "Απρόσμενο σφάλμα: ";

void runWizard(std::span<const std::byte> payload) { wizard::runWizardWindow(payload); }

}  // namespace

int main() {
    // First of all: no DLL loaded from now on may come from the program's
    // folder. A refusal leaves nothing better to do than go on: every DLL
    // of ours is loaded with an explicit System32 search anyway.
    os::restrictDllSearchToSystem32();
    // Switches mean a deployment tool, often as SYSTEM in session 0: decided
    // before anything of the wizard's road, its desktop check included.
    const std::vector<std::string> arguments = startup::commandLineArguments(os::ownCommandLine());
    if (!arguments.empty()) {
        return startup::runUnattendedProgram(arguments, payload::payloadBytes(), payload::payloadSha256());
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
        return 0;
    }
    startup::openRunLog();
    common::logLine("instance mark: " + instanceMark->how());
    try {
        startup::SystemStartupPlatform platform(payload::payloadBytes(), &runWizard, std::move(instanceMark),
                                                payload::payloadSha256());
        return static_cast<int>(startup::runStartup(platform));
    } catch (const std::exception& failure) {
        startup::fatal(std::string(unexpectedFailure) + failure.what());
    } catch (...) {
        startup::fatal(std::string(unexpectedFailure) + "unknown exception");
    }
}
