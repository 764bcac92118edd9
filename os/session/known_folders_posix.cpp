// POSIX has no known folders: the variables Windows sets for them stand in,
// so that the native tests can name any folder.
#include "os/session/known_folders.h"

#include "common/path.h"
#include "os/process/environment.h"

namespace os::detail {

std::string systemKnownFolder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::windows: return environmentVariable("SystemRoot");
        case KnownFolder::programFiles: return environmentVariable("ProgramFiles");
        case KnownFolder::programFilesX86: return environmentVariable("ProgramFiles(x86)");
        case KnownFolder::programData: return environmentVariable("ProgramData");
        case KnownFolder::userProfiles: {
            const std::string drive = environmentVariable("SystemDrive");
            return drive.empty() ? std::string() : common::joinPath({drive, "Users"});
        }
        case KnownFolder::profile: return environmentVariable("USERPROFILE");
        case KnownFolder::publicProfile: return environmentVariable("PUBLIC");
        case KnownFolder::roamingAppData: return environmentVariable("APPDATA");
        case KnownFolder::localAppData: return environmentVariable("LOCALAPPDATA");
    }
    return {};
}

}  // namespace os::detail
