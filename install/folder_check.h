// The check of the folder text the page sends, made before anything is
// stopped or removed: which target folder it names, or why it is refused.
// It never changes anything on disk.
#pragma once

#include "system/installed_folder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install {

enum class FolderProblem {
    none,          // the target may be installed into
    invalidText,   // too short, a drive root or another root
    foreignFiles,  // a protected folder, or one holding files of something else
};

// The target folder for a folder text: Unicode white space trimmed from both
// ends, then cleaned lexically. Every later step sees only this text.
std::string targetFolder(std::string_view folderText);

// Decides whether `target` (as targetFolder gives it) may be installed into.
// `entryNames` are the names directly in the target, or nullopt when it
// cannot be listed (it does not exist yet, or it is not a folder). Pure.
//  - invalidText: shorter than 4 bytes (so also "", "." and "C:"), or still
//    ending in a backslash (C:\, \\host\share\);
//  - foreignFiles: a protected folder, or an existing folder that holds an
//    entry other than "app" and no TirvalenLab.exe (names in any case): the
//    wipe that follows would delete someone else's files;
//  - none otherwise: a new folder, an empty one, or an earlier installation.
FolderProblem folderProblem(std::string_view target, bool isProtected,
                            const std::optional<std::vector<std::string>>& entryNames);

// The failure text the run publishes for a problem; empty for none.
std::string_view problemText(FolderProblem problem);

struct FolderCheck {
    FolderProblem problem = FolderProblem::none;
    // The target resolved once, for every later stage (empty when the text
    // is invalid): its text is targetFolder's, the only cleaning the folder
    // text gets.
    sys::InstalledFolder installed;
};

// targetFolder, then folderProblem with what the disk and the environment
// say about the target, resolved as the system resolves it: listed through
// its handle, protected by text or by identity (sys::isProtectedFolder), so
// "C:\Users\me\Documents." or an 8.3 name of a protected folder is refused
// like the folder itself.
FolderCheck checkFolder(std::string_view folderText);

}  // namespace install
