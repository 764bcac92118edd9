// The setup program's entry: makes the process safe to run from a Downloads
// folder, enters the main thread's COM apartment and runs start-up, which
// hands over to the wizard window. Linked with -mwindows (GUI subsystem, no
// console); it reads no command line.
#include "os/process_start.h"
#include "payload/payload.h"
#include "startup/fatal.h"
#include "startup/run_log_file.h"
#include "startup/start_sequence.h"
#include "startup/system_platform.h"
#include "wizard/wizard_host.h"

#include <exception>
#include <string>

namespace {

constexpr std::string_view unexpectedFailure = "Απρόσμενο σφάλμα: ";

void runWizard(std::span<const std::byte> payload) { wizard::runWizardWindow(payload); }

}  // namespace

int main() {
    // First of all: no DLL loaded from now on may come from the program's
    // folder. A refusal leaves nothing better to do than go on: every DLL
    // of ours is loaded with an explicit System32 search anyway.
    os::restrictDllSearchToSystem32();
    // The window's thread must be a single-threaded apartment before the web
    // view exists. A failure shows later, when the window cannot be made.
    const os::ComApartment apartment;
    startup::openRunLog();
    try {
        startup::SystemStartupPlatform platform(payload::payloadBytes(), &runWizard);
        return static_cast<int>(startup::runStartup(platform));
    } catch (const std::exception& failure) {
        startup::fatal(std::string(unexpectedFailure) + failure.what());
    } catch (...) {
        startup::fatal(std::string(unexpectedFailure) + "unknown exception");
    }
}
