// Folders the setup program never removes or empties, whatever a registry
// value, an environment variable or the user's choice says: a volume root and
// the system's and the users' own top folders. Decided from the environment
// of the running process; touches no file.
#pragma once

#include "system/installed_folder.h"

#include <initializer_list>
#include <string_view>

namespace sys {

// True when the path names one of these folders, compared in comparison form
// (cleaned, lower-cased; so "C:/USERS/" matches C:\Users):
//  - a drive or share root (C:\, \\host\share\, also "\\host\share" and "C:");
//  - the Windows folder (SystemRoot, else windir);
//  - a Program Files folder itself (ProgramFiles, ProgramFiles(x86),
//    ProgramW6432);
//  - ProgramData itself;
//  - the Users folder (SystemDrive + "\Users", and the folder holding
//    USERPROFILE or PUBLIC);
//  - a user profile (USERPROFILE, PUBLIC, or any folder directly in a Users
//    folder) or its Desktop, Documents or Downloads folder;
//  - an application data root (APPDATA, LOCALAPPDATA, and a profile's
//    AppData, AppData\Roaming, AppData\Local, AppData\LocalLow).
// Variables that are unset or empty protect nothing. Folders below these
// (e.g. "C:\Program Files\Tirvalen Lab") are not protected.
bool isProtectedFolder(std::string_view cleanedPath);

// True when `folder` is protected by its text (isProtectedFolder above) or
// by its identity: it is the same folder as one of those named there (the
// volume roots aside), however its text writes it, or it lies directly in a
// Users folder (a profile).
bool isProtectedFolder(const InstalledFolder& folder);

// True when the open `folder` is one of the folders isProtectedFolder names
// through the environment, or lies directly in a Users folder, by identity.
bool isProtectedIdentity(const InstalledFolder& folder);

// True when an earlier installation found at the path is never removed,
// whatever its owner: a protected folder, the Windows folder or anything
// inside it (Windows\Temp, System32\Tasks and others let every user make
// files), or a folder directly in the system drive's root (SystemDrive),
// where every user may make folders and, in any folder made there, write.
// The product's own fixed folders at that root, `ownRootFolders`, are left
// to the other checks.
bool isNeverRemoved(std::string_view cleanedPath, std::initializer_list<std::string_view> ownRootFolders);

// The same by identity, for an earlier installation however its text is
// written: a protected folder (isProtectedIdentity) or a folder inside the
// Windows folder.
bool isNeverRemoved(const InstalledFolder& folder);

}  // namespace sys
