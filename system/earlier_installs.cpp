// Finding and removing earlier installations. Best effort: every failure is
// passed over; nothing is reported. Removal goes through the file layer,
// which never follows a link inside what it removes; a path that itself is a
// link or leads through one (any user can plant a junction in a folder of
// their own, and the user's hive names such folders) is left alone.
#include "system/earlier_installs.h"

#include "common/path.h"
#include "common/text.h"
#include "os/environment.h"
#include "os/files.h"
#include "os/registry.h"
#include "system/product.h"
#include "system/protected_folders.h"

#include <optional>
#include <set>

namespace sys {

namespace {

constexpr const char* installLocationValue = "InstallLocation";
constexpr const char* fixedCandidates[] = {"C:\\Tirvalen Lab", "C:\\TirvalenLab"};
constexpr const char* desktopShortcuts[] = {"Tirvalen Lab.lnk", "Tirvalen Lab Studio.lnk"};

// What tests offer in place of fixedCandidates, when set. Never destroyed:
// an unfinished install task may still read it while the process ends.
std::optional<std::vector<std::string>>& fixedCandidatesForTesting() {
    static auto* const replacement = new std::optional<std::vector<std::string>>;
    return *replacement;
}

// The list being built and the comparison forms already in it.
class CandidateList {
public:
    // Trims and cleans the path and appends it when it is new and holds the
    // main executable (any kind of entry of that name counts).
    void offer(std::string_view path) {
        const std::string cleaned = common::cleanPath(common::trimSpace(path));
        if (cleaned.empty() || cleaned == ".") return;
        std::string form = common::toLower(cleaned);
        if (seen_.count(form)) return;
        if (!os::attributes(common::joinPath({cleaned, mainExecutable}))) return;
        seen_.insert(std::move(form));
        folders_.push_back(cleaned);
    }

    std::vector<std::string> take() { return std::move(folders_); }

private:
    std::vector<std::string> folders_;
    std::set<std::string> seen_;
};

// "InstallLocation" of the uninstall key in one hive, when it is a string.
void offerRegisteredLocation(CandidateList& list, os::RegistryHive hive) {
    auto key = os::registry().openKey(hive, uninstallKeyPath, os::KeyAccess::queryValue);
    if (!key) return;
    auto location = key.value()->readString(installLocationValue);
    if (location) list.offer(location.value());
}  // the key closes here, whether or not the value was read

// True when `inner` (comparison form) lies below `outer` (comparison form).
// A root such as "c:\" is the prefix by itself.
bool liesInside(const std::string& inner, const std::string& outer) {
    const std::string prefix = outer.ends_with('\\') ? outer : outer + "\\";
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

// Removes the folder with everything in it unless it is a link or is
// reached through one: a link on the way would make the removal act on the
// folder it leads to.
void removeUnlessLinked(const std::string& path) {
    if (os::pathCrossesLink(path)) return;
    (void)os::removeTree(path);  // best effort
}

// Removes the entry `name` of `folder` with everything in it, of whatever
// kind (a link goes as the link), unless the folder itself is a link or is
// reached through one.
void removeEntryOf(std::string_view folder, std::string_view name) {
    if (os::pathCrossesLink(folder)) return;
    (void)os::removeTree(common::joinPath({folder, name}));  // best effort
}

}  // namespace

void setFixedCandidatesForTesting(std::optional<std::vector<std::string>> folders) {
    fixedCandidatesForTesting() = std::move(folders);
}

std::vector<std::string> installedDirs() {
    CandidateList list;
    offerRegisteredLocation(list, os::RegistryHive::localMachine);
    offerRegisteredLocation(list, os::RegistryHive::currentUser);
    list.offer(common::joinPath({os::environmentVariable("ProgramFiles"), displayName}));
    list.offer(common::joinPath({os::environmentVariable("ProgramFiles(x86)"), displayName}));
    list.offer(common::joinPath({os::environmentVariable("LOCALAPPDATA"), "Programs", displayName}));
    if (const auto& replacement = fixedCandidatesForTesting()) {
        for (const auto& fixed : *replacement) list.offer(fixed);
    } else {
        for (const char* fixed : fixedCandidates) list.offer(fixed);
    }
    return list.take();
}

std::string findInstalledDir() {
    std::vector<std::string> folders = installedDirs();
    return folders.empty() ? std::string() : folders.front();
}

std::vector<std::string> foldersToRemove(std::string_view target, const std::vector<std::string>& earlier) {
    const std::string targetForm = common::comparisonForm(target);
    std::vector<std::string> removable;
    for (const auto& folder : earlier) {
        const std::string cleaned = common::cleanPath(folder);
        const std::string form = common::comparisonForm(cleaned);
        if (form == targetForm || liesInside(targetForm, form)) continue;
        // A volume root or one of the system's or the users' own folders is
        // never removed whole, whatever a registry value says: the user's own
        // hive is input any process of that user can write.
        if (common::isRootPath(cleaned) || isProtectedFolder(cleaned)) continue;
        removable.push_back(cleaned);
    }
    return removable;
}

void removePreviousInstalls(std::string_view target) {
    // Listed before anything is deleted: the uninstall keys are two of the sources.
    const std::vector<std::string> earlier = installedDirs();
    removeOldShortcuts();
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)os::registry().deleteKey(hive, uninstallKeyPath);  // best effort; a key with subkeys stays
    }
    for (const auto& folder : foldersToRemove(target, earlier)) {
        removeUnlessLinked(folder);  // what cannot go stays, the next folder follows
    }
}

void wipeInstallExceptData(std::string_view target) {
    const std::string cleaned = common::cleanPath(target);
    if (common::isRootPath(cleaned) || isProtectedFolder(cleaned)) return;
    auto entries = os::listFolder(target);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        if (common::toLower(entry.name) != appFolderName) {
            removeEntryOf(target, entry.name);
        } else if (entry.info.kind == os::EntryKind::folder) {
            wipeAppExceptData(common::joinPath({target, entry.name}));
        }
        // Any other entry named "app" stays untouched: a file cannot be
        // emptied, and emptying a link would delete files of its target.
    }
}

void wipeAppExceptData(std::string_view appFolder) {
    auto entries = os::listFolder(appFolder);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        if (common::toLower(entry.name) == dataFolderName) continue;  // user data, of whatever kind, stays
        removeEntryOf(appFolder, entry.name);
    }
}

void removeOldShortcuts() {
    // No fall-back: an unset variable leaves a relative path, as everywhere here.
    for (const char* variable : {"PUBLIC", "USERPROFILE"}) {
        const std::string desktop = common::joinPath({os::environmentVariable(variable), "Desktop"});
        for (const char* shortcut : desktopShortcuts) {
            const std::string path = common::joinPath({desktop, shortcut});
            if (os::pathCrossesLink(path)) continue;
            (void)os::removeEntry(path);  // mostly: there is no such file
        }
    }
    for (const char* variable : {"ProgramData", "APPDATA"}) {
        removeUnlessLinked(common::joinPath({os::environmentVariable(variable), startMenuSubfolder}));
    }
}

}  // namespace sys
