// The POSIX side of the installed folder's mark: mode bits stand in for the
// access list (os/files/folder_rights.h).
#include "os/files/folder_rights.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

// Asks through the open handle, so a path swapped meanwhile cannot change the answer; a failed
// fstat counts as no mark.
bool carriesInstalledSecurity(const Folder& folder) {
    struct stat status {};
    if (::fstat(static_cast<int>(folder.native()), &status) != 0) return false;
    // Mode 0755 passes; 0775 keeps the group's write bit (020) and fails.
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

common::Status checkInstalledSecurity(const Folder& folder) {
    struct stat status {};
    if (::fstat(static_cast<int>(folder.native()), &status) != 0) {
        return common::Error{"check " + folder.path() + ": its owner and mode cannot be read", static_cast<std::uint32_t>(errno)};
    }
    // Looser than carriesInstalledSecurity: the effective user may own the folder too, so a run
    // without root can pass.
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return common::Error{"check " + folder.path() + ": it belongs to another user", EACCES};
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return common::Error{"check " + folder.path() + ": others may change it", EACCES};
    }
    return {};
}

}  // namespace os
