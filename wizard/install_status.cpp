// The one status record and its lock. The lock is held only to replace the
// record, or to copy and encode it; nothing else is called while it is held.
#include "wizard/install_status.h"

#include "common/run_log.h"

#include "wizard/json_text.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace wizard {

namespace {

using Observer = std::function<void(const installStatus&)>;

struct StatusState {
    std::mutex statusMutex;
    installStatus currentStatus;
    std::shared_ptr<const Observer> observer;  // guarded by statusMutex as well
};

// Made on first use and never destroyed: an install task still running when
// the process ends may publish while static objects are being torn down.
StatusState& state() {
    static StatusState* const instance = new StatusState();
    return *instance;
}

std::string encode(const installStatus& status) {
    std::string json;
    json.reserve(64 + status.Message.size() + status.Error.size());
    json += "{\"percent\":";
    json += std::to_string(status.Percent);
    json += ",\"message\":";
    appendJsonString(json, status.Message);
    json += ",\"done\":";
    json += status.Done ? "true" : "false";
    json += ",\"error\":";
    appendJsonString(json, status.Error);
    json += '}';
    return json;
}

}  // namespace

void setStatus(std::int64_t percent, std::string message, std::string error, bool done) {
    installStatus published{percent, std::move(message), done, std::move(error)};
    // Encoded before the record moves into place; logged after the lock.
    const std::string logged = "status " + encode(published);
    StatusState& shared = state();
    std::shared_ptr<const Observer> observer;
    {
        std::lock_guard lock(shared.statusMutex);
        observer = shared.observer;
        // The observer needs its own copy of the record; without one the
        // fields move in and nothing is copied under the lock.
        if (observer) {
            shared.currentStatus = published;
        } else {
            shared.currentStatus = std::move(published);
        }
    }
    if (observer) (*observer)(published);
    common::logLine(logged);
}

std::string getInstallStatus() {
    StatusState& shared = state();
    std::lock_guard lock(shared.statusMutex);
    return encode(shared.currentStatus);
}

installStatus statusSnapshot() {
    StatusState& shared = state();
    std::lock_guard lock(shared.statusMutex);
    return shared.currentStatus;
}

void resetStatus() {
    StatusState& shared = state();
    std::lock_guard lock(shared.statusMutex);
    shared.currentStatus = installStatus{};
}

void setStatusObserverForTesting(std::function<void(const installStatus&)> observer) {
    auto replacement = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    StatusState& shared = state();
    {
        std::lock_guard lock(shared.statusMutex);
        std::swap(shared.observer, replacement);
    }
    // The old observer is let go here, outside the lock.
}

}  // namespace wizard
