// Folder rights after an installation: the local Users group (S-1-5-32-545)
// gets Modify, inherited by files and subfolders, on the folders below the
// installed folder where the application writes (build setting
// userWritableDirs, "app\data" by default), never on the programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The folders of the build setting joined to the target, in order. Pure.
std::vector<std::string> userWritableFolders(std::string_view target);

// For each of userWritableFolders that is a real folder (not a link, reached
// through no link below the target, holding no link), runs icacls.exe from
// the system folder with the folder, "/grant", "*S-1-5-32-545:(OI)(CI)M" and
// "/T", hidden, and waits. Other folders are skipped (a missing one is not
// created); every outcome is ignored.
void grantUsersModify(std::string_view target);

}  // namespace sys
