// Folders the setup program never removes or empties, whatever a registry
// value, an environment variable or the user's choice says: a volume root and
// the system's and the users' own top folders. Decided from the system's
// known folders (os/session/known_folders.h), never from environment variables, which
// a user can set for the elevated process.
#pragma once

#include "system/installed_folder.h"

#include <string_view>

namespace sys {

// True when the path names one of these folders, compared in comparison form
// (cleaned, lower-cased; so "C:/USERS/" matches C:\Users):
//  - a drive or share root (C:\, \\host\share\, also "\\host\share" and "C:");
//  - the Windows folder;
//  - a Program Files folder itself (64-bit and 32-bit);
//  - ProgramData itself;
//  - the Users folder (the known one, and the folder holding the user's or
//    the public profile);
//  - a user profile (the user's, the public one, or any folder directly in a
//    Users folder) or its Desktop, Documents or Downloads folder;
//  - an application data root (the user's Roaming and Local, and a profile's
//    AppData, AppData\Roaming, AppData\Local, AppData\LocalLow).
// A known folder the system does not name protects nothing. Folders below
// these (e.g. "C:\Program Files\Tirvalen Lab") are not protected.
bool isProtectedFolder(std::string_view cleanedPath);

// True when `folder` is protected by its text (isProtectedFolder above) or
// by its identity: it is the same folder as one of those named there (the
// volume roots aside), however its text writes it, or it lies directly in a
// Users folder (a profile).
bool isProtectedFolder(const InstalledFolder& folder);

// True when the open `folder` is one of the folders isProtectedFolder names,
// or lies directly in a Users folder, by identity.
bool isProtectedIdentity(const InstalledFolder& folder);

// True when an earlier installation found at the path is never removed,
// whatever its owner or its content: a protected folder, the Windows folder
// or anything inside it (Windows\Temp, System32\Tasks and others let every
// user make files).
bool isNeverRemoved(std::string_view cleanedPath);

// True when the path lies directly in the system drive's root, where every
// user may make folders and, in any folder made there, write: what lies
// there is removed only when it is the product's own (earlier_installs.h).
bool isOpenToEveryUser(std::string_view cleanedPath);

// The same by identity, for an earlier installation however its text is
// written: a protected folder (isProtectedIdentity) or a folder inside the
// Windows folder.
bool isNeverRemoved(const InstalledFolder& folder);

}  // namespace sys
