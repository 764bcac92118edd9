// The folder check of an installation run: trimming, cleaning and the refusals
// that protect folders the wipe would otherwise empty.
#include "install/folder_check.h"

#include "common/name_key.h"
#include "common/path.h"
#include "common/text.h"
#include "os/files/files.h"
#include "system/product.h"
#include "system/protected_folders.h"

namespace install {

namespace {

constexpr std::size_t shortestTarget = 4;  // bytes; rejects "", ".", "C:." and "C:\"

constexpr std::string_view invalidFolderText = "Διάλεξε έγκυρο φάκελο.";
constexpr std::string_view foreignFilesText =
    "Ο φάκελος έχει ήδη άλλα αρχεία. Διάλεξε άδειο φάκελο ή τον φάκελο της παλιάς εγκατάστασης.";

// Only a full path: anything else is taken relative to a current folder, for
// the elevated copy usually System32.
bool isInvalidText(std::string_view target) {
    return target.size() < shortestTarget || common::isRootPath(target) || !os::isFullPath(target);
}

// True when the folder holds something the wipe would delete and nothing
// marks it as an earlier installation of the application. A name counts as
// ours only where every NTFS volume takes it for ours (the fine key): a
// folder holding "Tırvalenlab.exe" is someone else's, never emptied.
bool holdsForeignFiles(const std::vector<std::string>& entryNames) {
    const std::string mainExecutable = common::surelyOneFileKey(sys::mainExecutable);
    const std::string appFolder = common::surelyOneFileKey(sys::appFolderName);
    bool foreign = false;
    for (const std::string& name : entryNames) {
        const std::string key = common::surelyOneFileKey(name);
        if (key == mainExecutable) return false;
        if (key != appFolder) foreign = true;
    }
    return foreign;
}

std::optional<std::vector<std::string>> entryNamesOf(const sys::InstalledFolder& installed) {
    if (installed.folder() == nullptr) return std::nullopt;
    auto listed = os::listFolder(*installed.folder());
    if (!listed) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(listed.value().size());
    for (const os::FolderEntry& entry : listed.value()) names.push_back(entry.name);
    return names;
}

}  // namespace

std::string targetFolder(std::string_view folderText) { return common::cleanPath(common::trimSpace(folderText)); }

FolderProblem folderProblem(std::string_view target, bool isProtected,
                            const std::optional<std::vector<std::string>>& entryNames) {
    if (isInvalidText(target)) return FolderProblem::invalidText;
    if (isProtected) return FolderProblem::foreignFiles;
    if (entryNames && holdsForeignFiles(*entryNames)) return FolderProblem::foreignFiles;
    return FolderProblem::none;
}

std::string_view problemText(FolderProblem problem) {
    switch (problem) {
        case FolderProblem::none: return {};
        case FolderProblem::invalidText: return invalidFolderText;
        case FolderProblem::foreignFiles: return foreignFilesText;
    }
    return invalidFolderText;
}

FolderCheck checkFolder(std::string_view folderText) {
    FolderCheck check;
    std::string target = targetFolder(folderText);
    if (isInvalidText(target)) {
        check.problem = FolderProblem::invalidText;
        return check;
    }
    check.installed = sys::InstalledFolder::resolve(std::move(target));
    check.problem = folderProblem(check.installed.text(), sys::isProtectedFolder(check.installed),
                                  entryNamesOf(check.installed));
    return check;
}

}  // namespace install
