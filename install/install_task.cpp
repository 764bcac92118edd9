// Runs one installation at a time on a detached thread. The thread owns copies
// of its inputs; nothing here is destroyed at process end, so a run that is
// still going when the window closes ends with the process, unfinished.
#include "install/install_task.h"

#include "wizard/install_status.h"

#include <atomic>
#include <exception>
#include <future>
#include <thread>
#include <utility>

namespace install {

namespace {

// Published when a run ends on an exception (memory exhausted, a thread
// primitive failing): without a final status the page would wait forever.
constexpr std::string_view unexpectedEndError = "Η εγκατάσταση σταμάτησε απρόσμενα.";

std::atomic<bool>& runActive() {
    static std::atomic<bool>* const active = new std::atomic<bool>(false);
    return *active;
}

void runToTheEnd(const std::string& folderText, std::span<const std::byte> payload) {
    try {
        runInstall(folderText, payload);
    } catch (const std::exception& failure) {
        wizard::setStatus(0, std::string(), std::string(unexpectedEndError) + "\n" + failure.what(), true);
    } catch (...) {
        wizard::setStatus(0, std::string(), std::string(unexpectedEndError), true);
    }
}

// The thread entry: waits until the starter has reset the record, runs, and
// lets the next run start. No exception leaves it.
void taskMain(std::shared_future<void> recordReset, std::string folderText, std::span<const std::byte> payload) {
    try {
        recordReset.get();  // throws when the starter failed before the reset: no run then
        runToTheEnd(folderText, payload);
    } catch (...) {
        // The start was abandoned, or publishing a failure failed itself:
        // nothing more can be told.
    }
    runActive().store(false);
}

}  // namespace

bool startInstallTask(std::string folderText, std::span<const std::byte> payload) {
    bool idle = false;
    if (!runActive().compare_exchange_strong(idle, true)) return false;
    // The thread starts first and waits, so that a thread that cannot be made
    // leaves the record as it was.
    std::promise<void> resetDone;
    try {
        std::thread(taskMain, resetDone.get_future().share(), std::move(folderText), payload).detach();
    } catch (...) {
        runActive().store(false);
        return false;
    }
    wizard::resetStatus();
    resetDone.set_value();
    return true;
}

bool installTaskRunning() { return runActive().load(); }

}  // namespace install
