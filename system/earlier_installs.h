// Earlier installations of the application: finding them (registry entries
// and the usual folders), removing those that lie elsewhere with their
// shortcuts and uninstall keys, and emptying the target except its user
// data. Best effort throughout: nothing here reports a failure; what cannot
// be read is passed over, what cannot be removed stays. Removal never follows
// a link and never touches a protected folder (protected_folders.h): a folder
// or shortcut that is a link, or whose path leads through a link or junction
// from the volume root (from the first element of a relative path), is left
// alone, and so is everything in a target reached that way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The folders that hold an entry named TirvalenLab.exe, offered in this
// order: "InstallLocation" of the uninstall key under HKEY_LOCAL_MACHINE, then
// HKEY_CURRENT_USER (string values only, as stored); ProgramFiles +
// "Tirvalen Lab"; ProgramFiles(x86) + "Tirvalen Lab"; LOCALAPPDATA +
// "Programs\Tirvalen Lab"; "C:\Tirvalen Lab"; "C:\TirvalenLab". Each path is
// trimmed and cleaned; "." and empty paths are dropped, and so is a path
// whose comparison form was already listed (the first writing wins).
std::vector<std::string> installedDirs();

// Tests only: offer these folders in place of "C:\Tirvalen Lab" and
// "C:\TirvalenLab", so that no test looks at or removes anything outside its
// scratch folder; std::nullopt restores the two.
void setFixedCandidatesForTesting(std::optional<std::vector<std::string>> folders);

// The first of installedDirs(), or the empty text. The page asks it as
// `existingInstall`.
std::string findInstalledDir();

// The folders of `earlier` that removePreviousInstalls removes for `target`:
// all but those equal to the target or containing it (in comparison form),
// drive and share roots, and protected folders. Pure; the order is kept.
std::vector<std::string> foldersToRemove(std::string_view target, const std::vector<std::string>& earlier);

// Lists the earlier installations (before anything is deleted, since the
// uninstall keys are sources), removes the old shortcuts, deletes the
// uninstall key under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (a key with
// subkeys stays), then removes each folder of foldersToRemove whole.
// `target` is trimmed and cleaned by the caller.
void removePreviousInstalls(std::string_view target);

// Empties the target folder except its "app" folder, which it empties except
// "app\data" (both names in any letter case). An "app" entry that is not a
// real folder (a file, a link) stays untouched. Does nothing when the target
// cannot be listed or is a protected folder.
void wipeInstallExceptData(std::string_view target);

// Removes every entry of `appFolder` but the one named "data" (any case),
// which stays untouched whatever its kind. Does nothing when it cannot be
// listed.
void wipeAppExceptData(std::string_view appFolder);

// Deletes "Tirvalen Lab.lnk" and "Tirvalen Lab Studio.lnk" from PUBLIC +
// "Desktop", then from USERPROFILE + "Desktop", then removes the Start-menu
// folders below ProgramData and APPDATA whole. An unset variable leaves a
// relative path; nothing falls back.
void removeOldShortcuts();

}  // namespace sys
