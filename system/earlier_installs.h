// Earlier installations of the application: finding them (registry entries
// and the usual folders), removing those that lie elsewhere with their
// shortcuts and uninstall keys, and emptying the target except its user
// data. Best effort throughout: nothing here fails; what cannot be read is
// passed over, what cannot be removed stays, and what was done with each
// earlier folder is handed back for the caller to log. Removal goes through
// handles and never follows a link: every folder is opened element by element
// from the volume root (from the current folder for a relative path), so a
// folder or shortcut that is a link, or is reached through a link or junction,
// is left alone, and so is everything in a target reached that way. It never
// touches a protected folder (protected_folders.h), and it removes an earlier
// installation only when that folder is really one of ours (see
// removePreviousInstalls).
#pragma once

#include "os/files/files.h"
#include "system/installed_folder.h"

#include <functional>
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
// drive and share roots, and folders never removed (isNeverRemoved). Pure;
// the order is kept.
std::vector<std::string> foldersToRemove(std::string_view target, const std::vector<std::string>& earlier);

// What removePreviousInstalls did with one earlier folder, and why.
enum class EarlierFolderOutcome {
    removed = 0,
    isTheTarget = 1,        // the target itself (comparison form)
    holdsTheTarget = 2,     // the target lies inside it (a root holds everything)
    neverRemoved = 3,       // protected, inside the Windows folder, or at the system drive's root
    reachedThroughLink = 4, // it, or a folder on its way, is a link or junction
    foreignOwner = 5,       // owned by another user and outside the current user's profile
    notThere = 6,           // gone, or not a folder, by the time it was opened
    failed = 7,             // opening or removing failed; whatever could go is gone
    notTheProducts = 8,     // named by the user's hive or lying at the system drive's root, without the product's mark
    emptiedDataKept = 9,    // emptied but for its app\data, which stays there with the folders holding it
};

// Text for a log: "removed", "is the target", ...; "unknown" for any other value.
const char* to_string(EarlierFolderOutcome outcome);

struct EarlierFolderResult {
    std::string folder;
    EarlierFolderOutcome outcome = EarlierFolderOutcome::failed;
    std::string error;  // the failure's text, for notThere and failed
};

// Tests only: who owns an opened earlier folder, in place of os::ownerOf
// (Wine keeps no owner of its own: it answers from the Unix owner, the
// current user for everything a test makes). nullptr restores os::ownerOf.
using OwnerLookup = std::function<os::FolderOwner(const os::Folder& folder)>;
void setOwnerLookupForTesting(OwnerLookup lookup);

// Tests only: whether an opened earlier folder carries the product's mark,
// in place of os::carriesInstalledSecurity (Wine keeps no access lists, and
// natively everything a test makes is root's). nullptr restores it.
using MarkLookup = std::function<bool(const os::Folder& folder)>;
void setMarkLookupForTesting(MarkLookup lookup);

// Lists the earlier installations (before anything is deleted, since the
// uninstall keys are sources), removes the old shortcuts, deletes the
// uninstall key under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (a key with
// subkeys stays), then removes each folder of foldersToRemove, through its
// handle, when it is really an earlier installation of ours: whole when it
// holds no "app\data", else emptied as the target is (wipeInstallExceptData):
// the shop's data stays where it is, with the "app" folder holding it
// (emptiedDataKept). Such a folder is removed:
//  - a folder the user's own hive names, or one directly at the system
//    drive's root (where any user may make folders; the product's fixed
//    folders there aside), must be the product's: it carries the mark the
//    setup program leaves on every folder it installs into (owner
//    Administrators and the installed folder's access list,
//    os::carriesInstalledSecurity), unless it lies inside the user's own
//    profile (the system's known folder, not USERPROFILE);
//  - and it must be owned by Administrators, SYSTEM or TrustedInstaller (an
//    elevated installer made it) or by the current user (who could remove
//    it anyway), or lie inside the current user's profile (a per-user
//    installation). A folder any other user made is left alone.
// `target` is the target as the folder check resolved it (its text trimmed
// and cleaned there). Besides the text rules, an earlier folder is the
// target, or holds it, by identity: its handle, opened with no link on the
// way, is compared with the target and the folders on the target's way, so
// another writing of the target (an 8.3 name, a trailing dot or blank,
// "\\?\", a second drive letter, a link on the target's way) is never
// removed. A registered folder whose text ends in dots or blanks is opened
// as the folder Windows means (diskPath). Returns what happened to every
// earlier folder, in list order.
std::vector<EarlierFolderResult> removePreviousInstalls(const InstalledFolder& target);

// Empties the resolved target folder except its "app" folder, which it
// empties except "app\data" (both names in any letter case). An "app" entry
// that is not a real folder (a file, a link) stays untouched. The folder is
// opened with no link on the way by its disk path and emptied only when it
// is the resolved folder. Does nothing when the target cannot be listed or
// is a protected folder.
void wipeInstallExceptData(const InstalledFolder& target);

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
