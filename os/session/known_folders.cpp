// The test override of the known folders, over each side's answer.
#include "os/session/known_folders.h"

#include <map>
#include <mutex>

namespace os {

namespace detail {
std::string systemKnownFolder(KnownFolder folder);
}  // namespace detail

namespace {

struct Overrides {
    std::mutex mutex;
    std::map<KnownFolder, std::string> paths;
};

// Never destroyed: an install task may still ask while the process ends.
Overrides& overrides() {
    static auto* const shared = new Overrides;
    return *shared;
}

}  // namespace

std::string knownFolder(KnownFolder folder) {
    {
        Overrides& set = overrides();
        std::lock_guard lock(set.mutex);
        if (const auto found = set.paths.find(folder); found != set.paths.end()) return found->second;
    }
    return detail::systemKnownFolder(folder);
}

void setKnownFolderForTesting(KnownFolder folder, std::optional<std::string> path) {
    Overrides& set = overrides();
    std::lock_guard lock(set.mutex);
    if (path) set.paths[folder] = std::move(*path);
    else set.paths.erase(folder);
}

}  // namespace os
