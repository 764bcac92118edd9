// Which folders are never removed or emptied. The list is built from the
// environment on each call (it is short) and compared in comparison form.
#include "system/protected_folders.h"

#include "common/path.h"
#include "os/environment.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace sys {

namespace {

// Folders of a profile that hold the user's own files.
constexpr const char* profileSubfolders[] = {"Desktop",         "Documents",     "Downloads",       "AppData",
                                             "AppData\\Roaming", "AppData\\Local", "AppData\\LocalLow"};

// The comparison form of a variable's value, or empty when it is unset or
// empty (an empty variable must not protect the relative path ".").
std::string variableForm(const char* name) {
    const std::string value = os::environmentVariable(name);
    return value.empty() ? std::string() : common::comparisonForm(value);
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
    const std::string drive = os::environmentVariable("SystemDrive");
    if (!drive.empty()) users.push_back(common::comparisonForm(common::joinPath({drive, "Users"})));
    for (const char* name : {"USERPROFILE", "PUBLIC"}) {
        const std::string parent = parentOf(variableForm(name));
        if (!parent.empty()) users.push_back(parent);
    }
    return users;
}

bool isProfileFolder(const std::string& form, const std::vector<std::string>& users) {
    if (form == variableForm("USERPROFILE") || form == variableForm("PUBLIC")) return true;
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

// The Windows folder in comparison form (SystemRoot, else windir), or empty.
std::string windowsFolder() {
    return !os::environmentVariable("SystemRoot").empty() ? variableForm("SystemRoot") : variableForm("windir");
}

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
    add(os::environmentVariable("SystemRoot").empty() ? os::environmentVariable("windir")
                                                      : os::environmentVariable("SystemRoot"));
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "APPDATA",
                             "LOCALAPPDATA"}) {
        add(os::environmentVariable(name));
    }
    for (const char* name : {"USERPROFILE", "PUBLIC"}) {
        const std::string profile = os::environmentVariable(name);
        if (profile.empty()) continue;
        add(profile);
        for (const char* sub : profileSubfolders) add(common::joinPath({profile, sub}));
    }
    return named;
}

// The Users folders as paths (SystemDrive + "\Users", and the folders
// holding USERPROFILE and PUBLIC).
std::vector<std::string> usersFolderPaths() {
    std::vector<std::string> users;
    const std::string drive = os::environmentVariable("SystemDrive");
    if (!drive.empty()) users.push_back(common::joinPath({drive, "Users"}));
    for (const char* name : {"USERPROFILE", "PUBLIC"}) {
        const std::string value = os::environmentVariable(name);
        if (!value.empty() && !common::isRootPath(common::cleanPath(value))) {
            users.push_back(common::joinPath({common::cleanPath(value), ".."}));
        }
    }
    return users;
}

std::optional<os::FileIdentity> identityAt(const std::string& path) {
    auto folder = os::openFolder(path, os::LinksOnTheWay::followed, os::FolderAccess::read);
    if (!folder) return std::nullopt;
    auto identity = os::identityOf(folder.value());
    if (!identity) return std::nullopt;
    return identity.value();
}

}  // namespace

bool isProtectedIdentity(const InstalledFolder& folder) {
    if (!folder.identity()) return false;
    for (const std::string& path : namedFolders()) {
        const auto identity = identityAt(path);
        if (identity && folder.isThisFolder(*identity)) return true;
    }
    for (const std::string& path : usersFolderPaths()) {
        const auto identity = identityAt(path);
        if (identity && (folder.isThisFolder(*identity) || folder.liesDirectlyIn(*identity))) return true;
    }
    return false;
}

bool isNeverRemoved(const InstalledFolder& folder) {
    if (isProtectedIdentity(folder)) return true;
    const std::string windows = os::environmentVariable("SystemRoot").empty() ? os::environmentVariable("windir")
                                                                              : os::environmentVariable("SystemRoot");
    if (windows.empty()) return false;
    const auto identity = identityAt(windows);
    return identity && folder.liesInside(*identity);
}

bool isProtectedFolder(const InstalledFolder& folder) {
    return isProtectedFolder(folder.text()) || isProtectedIdentity(folder);
}

bool isNeverRemoved(std::string_view cleanedPath, std::initializer_list<std::string_view> ownRootFolders) {
    if (isProtectedFolder(cleanedPath)) return true;
    const std::string form = common::comparisonForm(cleanedPath);
    if (liesInside(form, windowsFolder())) return true;
    const std::string drive = os::environmentVariable("SystemDrive");
    if (drive.empty() || parentOf(form) != common::comparisonForm(drive + "\\")) return false;
    return std::none_of(ownRootFolders.begin(), ownRootFolders.end(),
                        [&](std::string_view own) { return common::comparisonForm(own) == form; });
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
    for (const std::string& fixed : {windows, variableForm("ProgramFiles"), variableForm("ProgramFiles(x86)"),
                                     variableForm("ProgramW6432"), variableForm("ProgramData"),
                                     variableForm("APPDATA"), variableForm("LOCALAPPDATA")}) {
        if (!fixed.empty() && form == fixed) return true;
    }
    const std::vector<std::string> users = usersFolders();
    for (const auto& folder : users) {
        if (form == folder) return true;
    }
    return isProfileFolder(form, users) || isInsideProfileFolder(form, users);
}

}  // namespace sys
