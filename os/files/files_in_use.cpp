// The seam in front of the Restart Manager, the same on both sides.
#include "os/files/files_in_use.h"

#include <mutex>
#include <utility>

namespace os {

namespace {

struct Seam {
    std::mutex mutex;
    FileUsersLookup lookup;
};

// Never destroyed: an install task may still ask while the process ends.
Seam& seam() {
    static Seam* const shared = new Seam;
    return *shared;
}

}  // namespace

void setFileUsersLookupForTesting(FileUsersLookup lookup) {
    std::lock_guard lock(seam().mutex);
    seam().lookup = std::move(lookup);
}

std::optional<std::vector<FileUser>> fileUsers(const std::vector<std::string>& files) {
    FileUsersLookup lookup;
    {
        std::lock_guard lock(seam().mutex);
        lookup = seam().lookup;
    }
    return lookup ? lookup(files) : restartManagerFileUsers(files);
}

}  // namespace os
