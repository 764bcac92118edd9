// Which folders are never removed or emptied. The list is built from the
// system's known folders on each call (it is short) and compared in
// comparison form, and by identity where a folder is at hand.
#include "system/protected_folders.h"

#include "common/path.h"
#include "os/session/known_folders.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace sys {

namespace {

// Folders of a profile that hold the user's own files.
constexpr const char* profileSubfolders[] = {"Desktop",         "Documents",     "Downloads",       "AppData",
                                             "AppData\\Roaming", "AppData\\Local", "AppData\\LocalLow"};

using os::KnownFolder;

// The comparison form of a known folder, or empty when the system names none
// (nothing empty may protect the relative path ".").
std::string knownForm(KnownFolder folder) {
    const std::string path = os::knownFolder(folder);
    return path.empty() ? std::string() : common::comparisonForm(path);
}

// The folder holding `path`, in comparison form; empty for a root or a
// path without a separator.
std::string parentOf(const std::string& form) {
    if (form.empty() || common::isRootPath(form)) return {};
    const auto separator = form.rfind('\\');
    if (separator == std::string::npos) return {};
    return common::comparisonForm(form.substr(0, separator + 1));
}

std::vector<std::string> usersFolders() {
    std::vector<std::string> users;
    if (std::string known = knownForm(KnownFolder::userProfiles); !known.empty()) users.push_back(std::move(known));
    for (KnownFolder profile : {KnownFolder::profile, KnownFolder::publicProfile}) {
        const std::string parent = parentOf(knownForm(profile));
        if (!parent.empty()) users.push_back(parent);
    }
    return users;
}

bool isProfileFolder(const std::string& form, const std::vector<std::string>& users) {
    if (form == knownForm(KnownFolder::profile) || form == knownForm(KnownFolder::publicProfile)) return true;
    const std::string parent = parentOf(form);
    for (const auto& folder : users) {
        if (!parent.empty() && parent == folder) return true;
    }
    return false;
}

// A profile's Desktop, Documents, Downloads or application data folder.
bool isInsideProfileFolder(const std::string& form, const std::vector<std::string>& users) {
    for (const char* sub : profileSubfolders) {
        std::string suffix = "\\";
        suffix += common::comparisonForm(sub);
        if (form.size() > suffix.size() && form.compare(form.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            isProfileFolder(form.substr(0, form.size() - suffix.size()), users)) {
            return true;
        }
    }
    return false;
}

// The Windows folder in comparison form, or empty.
std::string windowsFolder() { return knownForm(KnownFolder::windows); }

bool liesInside(const std::string& form, const std::string& folder) {
    if (folder.empty()) return false;
    const std::string prefix = common::isRootPath(folder) ? folder : folder + "\\";
    return form.size() > prefix.size() && form.compare(0, prefix.size(), prefix) == 0;
}

// The folders named through the environment, as cleaned paths: the ones
// isProtectedFolder compares by text (volume roots and the rule for any
// profile aside).
std::vector<std::string> namedFolders() {
    std::vector<std::string> named;
    const auto add = [&named](const std::string& path) {
        if (!path.empty()) named.push_back(common::cleanPath(path));
    };
    for (KnownFolder folder : {KnownFolder::windows, KnownFolder::programFiles, KnownFolder::programFilesX86,
                               KnownFolder::programData, KnownFolder::roamingAppData, KnownFolder::localAppData}) {
        add(os::knownFolder(folder));
    }
    for (KnownFolder folder : {KnownFolder::profile, KnownFolder::publicProfile}) {
        const std::string profile = os::knownFolder(folder);
        if (profile.empty()) continue;
        add(profile);
        for (const char* sub : profileSubfolders) add(common::joinPath({profile, sub}));
    }
    return named;
}

// The Users folders as paths (the known one, and the folders holding the
// user's profile and the public one).
std::vector<std::string> usersFolderPaths() {
    std::vector<std::string> users;
    if (std::string known = os::knownFolder(KnownFolder::userProfiles); !known.empty()) users.push_back(known);
    for (KnownFolder profile : {KnownFolder::profile, KnownFolder::publicProfile}) {
        const std::string value = os::knownFolder(profile);
        if (!value.empty() && !common::isRootPath(common::cleanPath(value))) {
            users.push_back(common::joinPath({common::cleanPath(value), ".."}));
        }
    }
    return users;
}

}  // namespace

bool isProtectedIdentity(const InstalledFolder& folder) {
    if (!folder.identity()) return false;
    for (const std::string& path : namedFolders()) {
        const auto identity = os::folderIdentityAt(path);
        if (identity && folder.isThisFolder(*identity)) return true;
    }
    for (const std::string& path : usersFolderPaths()) {
        const auto identity = os::folderIdentityAt(path);
        if (identity && (folder.isThisFolder(*identity) || folder.liesDirectlyIn(*identity))) return true;
    }
    return false;
}

bool isNeverRemoved(const InstalledFolder& folder) {
    if (isProtectedIdentity(folder)) return true;
    const std::string windows = os::knownFolder(KnownFolder::windows);
    if (windows.empty()) return false;
    const auto identity = os::folderIdentityAt(windows);
    return identity && folder.liesInside(*identity);
}

bool isProtectedFolder(const InstalledFolder& folder) {
    return isProtectedFolder(folder.text()) || isProtectedIdentity(folder);
}

bool isNeverRemoved(std::string_view cleanedPath) {
    if (isProtectedFolder(cleanedPath)) return true;
    const std::string form = common::comparisonForm(cleanedPath);
    return liesInside(form, windowsFolder());
}

bool isOpenToEveryUser(std::string_view cleanedPath) {
    // The system drive is the Windows folder's.
    const std::string windows = os::knownFolder(KnownFolder::windows);
    const std::string drive(common::volumeName(windows));
    if (drive.empty()) return false;
    return parentOf(common::comparisonForm(cleanedPath)) == common::comparisonForm(drive + "\\");
}

bool isProtectedFolder(std::string_view cleanedPath) {
    const std::string form = common::comparisonForm(cleanedPath);
    // A volume root, also when written without its separator: "\\host\share",
    // and "C:" (cleaned "C:."), the current folder of drive C.
    const std::string_view volume = common::volumeName(form);
    if (common::isRootPath(form) || (!volume.empty() && (form == volume || form.substr(volume.size()) == "."))) {
        return true;
    }

    const std::string windows = windowsFolder();
    for (const std::string& fixed : {windows, knownForm(KnownFolder::programFiles),
                                     knownForm(KnownFolder::programFilesX86), knownForm(KnownFolder::programData),
                                     knownForm(KnownFolder::roamingAppData), knownForm(KnownFolder::localAppData)}) {
        if (!fixed.empty() && form == fixed) return true;
    }
    const std::vector<std::string> users = usersFolders();
    for (const auto& folder : users) {
        if (form == folder) return true;
    }
    return isProfileFolder(form, users) || isInsideProfileFolder(form, users);
}

}  // namespace sys
