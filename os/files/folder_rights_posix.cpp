// The POSIX side of the installed folder's mark: mode bits stand in for the
// access list (os/files/folder_rights.h).
#include "os/files/folder_rights.h"

#include <sys/stat.h>

namespace os {

bool carriesInstalledSecurity(const Folder& folder) {
    struct stat status {};
    if (::fstat(static_cast<int>(folder.native()), &status) != 0) return false;
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace os
