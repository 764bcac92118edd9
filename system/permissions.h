// Folder rights of an installation: the installed folder's own owner and
// access list, set before anything is written, and Modify for the local
// Users group (S-1-5-32-545), inherited by files and subfolders, on the
// folders below it where the application writes (build setting
// userWritableDirs, "app\data" by default), never on the programs. The
// entries are set through handles opened by a walk that follows no link
// (os/files/folder_rights.h); no tool is run.
#pragma once

#include "common/result.h"
#include "system/installed_folder.h"

#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The folders of the build setting joined to the target, in order. Pure.
std::vector<std::string> userWritableFolders(std::string_view target);

// For each folder of the build setting: opens it from the installed
// folder's handle one element at a time, never through a link, and grants
// Users Modify on it and on every item below it (os::changeRights). A
// missing folder is skipped (not created); a link anywhere is passed over
// and never entered. Best effort: every outcome goes to the run's log only.
void grantUsersModify(const InstalledFolder& target);

// Gives the installed folder, through its handle, the owner and access list
// of Program Files (os::RightsChange::secureInstalled; where the handle may
// not, after taking ownership for Administrators) and every item below it
// the entries it inherits from them; the folders of the build setting that
// exist, opened as grantUsersModify opens them, get in the same write their
// Users Modify too (os::RightsChange::secureForUsers), so each item's list is
// written once, final: a run that stops before grantUsersModify leaves the
// data of an earlier installation writable for its users. Then reads the
// folder's descriptor back (os::checkInstalledSecurity). Error: the folder
// is not safe for programs that start elevated (its owner, or an entry that
// lets someone else change it), with the failed write's text before the
// check's; nothing below it has been changed then. Failures below a secured
// folder only go to the run's log.
common::Status secureInstalledFolder(const InstalledFolder& target);

}  // namespace sys
