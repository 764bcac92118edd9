// The system's own folders as the system knows them, for deciding what the
// elevated setup program must never remove or empty. Not from environment
// variables: a user can set those for the elevated process (through
// HKEY_CURRENT_USER\Environment), and a Users folder "moved" to the root
// of a drive would make every folder there a profile.
#pragma once

#include <optional>
#include <string>

namespace os {

enum class KnownFolder {
    windows,          // C:\Windows
    programFiles,     // C:\Program Files
    programFilesX86,  // C:\Program Files (x86)
    programData,      // C:\ProgramData
    userProfiles,     // C:\Users
    profile,          // the current user's profile
    publicProfile,    // C:\Users\Public
    roamingAppData,   // the profile's AppData\Roaming
    localAppData,     // the profile's AppData\Local
};

// The folder's path (UTF-8), or the empty text when the system has none.
// Windows: SHGetKnownFolderPath. POSIX, which has none of these: the
// environment variable Windows would set for it stands in (SystemRoot,
// ProgramFiles, ProgramFiles(x86), ProgramData, SystemDrive + "\Users",
// USERPROFILE, PUBLIC, APPDATA, LOCALAPPDATA).
std::string knownFolder(KnownFolder folder);

// Tests only: answer `path` for `folder` (std::nullopt: the system's again).
void setKnownFolderForTesting(KnownFolder folder, std::optional<std::string> path);

}  // namespace os
