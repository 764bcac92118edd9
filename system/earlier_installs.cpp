// Finding and removing earlier installations. Best effort: every failure is
// passed over. Removal goes through the file layer's handles: each folder is
// opened element by element from its volume root with no link followed (any
// user can plant a junction in a folder of their own, and the user's hive
// names such folders), its owner is read through the same handle, and what
// is removed is what was opened.
#include "system/earlier_installs.h"

#include "common/name_key.h"
#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/files/folder_rights.h"
#include "os/process/environment.h"
#include "os/registry/registry.h"
#include "os/session/known_folders.h"
#include "system/product.h"
#include "system/protected_folders.h"

#include <algorithm>
#include <optional>
#include <set>

namespace sys {

namespace {

constexpr const char* installLocationValue = "InstallLocation";
constexpr const char* fixedCandidates[] = {"C:\\Tirvalen Lab", "C:\\TirvalenLab"};
constexpr const char* desktopShortcuts[] = {"Tirvalen Lab.lnk", "Tirvalen Lab Studio.lnk"};

// What tests ask in place of os::ownerOf, when set. Never destroyed, like
// the fixed-folder setting below.
OwnerLookup& ownerLookupForTesting() {
    static auto* const lookup = new OwnerLookup;
    return *lookup;
}

MarkLookup& markLookupForTesting() {
    static auto* const lookup = new MarkLookup;
    return *lookup;
}

bool carriesTheMark(const os::Folder& folder) {
    if (const MarkLookup& lookup = markLookupForTesting()) return lookup(folder);
    return os::carriesInstalledSecurity(folder);
}

os::FolderOwner ownerOfFolder(const os::Folder& folder) {
    if (const OwnerLookup& lookup = ownerLookupForTesting()) return lookup(folder);
    return os::ownerOf(folder);
}

// What tests offer in place of fixedCandidates, when set. Never destroyed:
// an unfinished install task may still read it while the process ends.
std::optional<std::vector<std::string>>& fixedCandidatesForTesting() {
    static auto* const replacement = new std::optional<std::vector<std::string>>;
    return *replacement;
}

// The list being built and the comparison forms already in it.
// One earlier folder and whether the user's own hive named it.
struct Candidate {
    std::string folder;
    bool fromUserHive = false;
};

class CandidateList {
public:
    // Trims and cleans the path and appends it when it is new and holds the
    // main executable (any kind of entry of that name counts).
    void offer(std::string_view path, bool fromUserHive = false) {
        const std::string cleaned = common::cleanPath(common::trimSpace(path));
        if (cleaned.empty() || cleaned == ".") return;
        std::string form = common::toLower(cleaned);
        if (seen_.count(form)) return;
        // Looked for where Windows puts it: "Lab." and "Lab " name the folder Lab.
        if (!os::attributes(common::joinPath({diskPath(cleaned), mainExecutable}))) return;
        seen_.insert(std::move(form));
        folders_.push_back({cleaned, fromUserHive});
    }

    std::vector<Candidate> take() { return std::move(folders_); }

private:
    std::vector<Candidate> folders_;
    std::set<std::string> seen_;
};

// "InstallLocation" of the uninstall key in one hive, when it is a string.
void offerRegisteredLocation(CandidateList& list, os::RegistryHive hive) {
    auto key = os::registry().openKey(hive, uninstallKeyPath, os::KeyAccess::queryValue);
    if (!key) return;
    auto location = key.value()->readString(installLocationValue);
    if (location) list.offer(location.value(), hive == os::RegistryHive::currentUser);
}  // the key closes here, whether or not the value was read

// True when `inner` (comparison form) lies below `outer` (comparison form).
// A root such as "c:\" is the prefix by itself.
bool liesInside(const std::string& inner, const std::string& outer) {
    const std::string prefix = outer.ends_with('\\') ? outer : outer + "\\";
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

// The folder holding the last element of a cleaned path, and that element;
// an empty name for a root.
std::pair<std::string, std::string> splitLast(const std::string& cleaned) {
    const std::size_t separator = cleaned.rfind('\\');
    if (separator == std::string::npos) return {".", cleaned};
    const std::size_t volume = common::volumeName(cleaned).size();
    return {cleaned.substr(0, separator == volume ? separator + 1 : separator), cleaned.substr(separator + 1)};
}

// The folder's parent opened with no link on its way, and the folder's name
// in it; a link anywhere, or a missing folder, is an error.
common::Result<os::Folder> openParent(const std::string& cleaned, std::string& name) {
    auto [parent, last] = splitLast(cleaned);
    name = last;
    if (name.empty() || name == "." || name == "..") return common::Error{"open " + cleaned, 0};
    return os::openFolder(parent, os::LinksOnTheWay::refused, os::FolderAccess::read);
}

// Removes the folder with everything in it unless it, or a folder on its
// way, is a link; a link in its place is left too.
void removeUnlessLinked(const std::string& path) {
    std::string name;
    auto parent = openParent(common::cleanPath(path), name);
    if (!parent) return;
    auto info = os::linkAttributesIn(parent.value(), name);
    if (!info || info.value().kind == os::EntryKind::link) return;
    (void)os::removeTreeIn(parent.value(), name);  // best effort
}

// The user's profile as the system knows it: an environment variable would
// be the user's to set (HKEY_CURRENT_USER\\Environment), and "C:\\" there would
// put every folder inside.
bool insideProfile(const std::string& cleaned) {
    const std::string profile = os::knownFolder(os::KnownFolder::profile);
    return !profile.empty() && liesInside(common::comparisonForm(cleaned), common::comparisonForm(profile));
}

EarlierFolderResult outcomeOf(const std::string& folder, const common::Error& error) {
    if (os::isLinkError(error)) return {folder, EarlierFolderOutcome::reachedThroughLink, error.text};
    if (os::isMissingError(error)) return {folder, EarlierFolderOutcome::notThere, error.text};
    return {folder, EarlierFolderOutcome::failed, error.text};
}

bool isFixedCandidate(const std::string& cleaned) {
    const std::string form = common::comparisonForm(cleaned);
    return std::any_of(std::begin(fixedCandidates), std::end(fixedCandidates),
                       [&form](const char* fixed) { return common::comparisonForm(fixed) == form; });
}

// True when the folder must carry the product's mark to be removed: the
// user's own hive named it (any process of the user can write that), or it
// lies at the system drive's root, where any user may make it (the
// product's fixed folders there aside). Inside the user's own profile the
// user could remove it anyway.
bool needsTheMark(const Candidate& candidate) {
    const bool untrusted = candidate.fromUserHive ||
                           (isOpenToEveryUser(candidate.folder) && !isFixedCandidate(candidate.folder));
    return untrusted && !insideProfile(candidate.folder);
}

// True when `name`, listed in a folder, may be the file `wanted` on some
// NTFS volume (the coarse key): what may be the user's data is left alone.
bool sameName(std::string_view name, std::string_view wanted) {
    return common::mayBeOneFileKey(name) == common::mayBeOneFileKey(wanted);
}

// Best effort: what cannot be removed (most often a file another program
// holds open) stays, and the run's log says what and why.
void logLeftBehind(const common::Status& removed) {
    if (!removed) common::logLine("left behind: " + removed.error().text);
}

// Removes every entry of the open "app" folder but "data" (any case), which
// stays untouched whatever its kind.
void wipeOpenApp(const os::Folder& app) {
    auto entries = os::listFolder(app);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        if (sameName(entry.name, dataFolderName)) continue;  // user data, of whatever kind, stays
        logLeftBehind(os::removeTreeIn(app, entry.name));
    }
}

// Removes every entry of the open folder but "app", which it empties but for
// "data"; an "app" that is not a real folder stays untouched.
void emptyExceptData(const os::Folder& folder) {
    auto entries = os::listFolder(folder);
    if (!entries) return;
    for (const auto& entry : entries.value()) {
        if (!sameName(entry.name, appFolderName)) {
            logLeftBehind(os::removeTreeIn(folder, entry.name));
        } else if (entry.info.kind == os::EntryKind::folder) {
            auto app = os::openFolderIn(folder, entry.name, os::FolderAccess::read);
            if (app) wipeOpenApp(app.value());
        }
        // Any other entry named "app" stays untouched: a file cannot be
        // emptied, and emptying a link would delete files of its target.
    }
}

// True when the open folder holds "app\data" (any case, "data" of any kind)
// in a real "app" folder.
bool holdsUserData(const os::Folder& folder) {
    auto entries = os::listFolder(folder);
    if (!entries) return false;
    for (const auto& entry : entries.value()) {
        if (!sameName(entry.name, appFolderName) || entry.info.kind != os::EntryKind::folder) continue;
        auto app = os::openFolderIn(folder, entry.name, os::FolderAccess::read);
        if (!app) continue;
        auto inside = os::listFolder(app.value());
        if (!inside) continue;
        for (const auto& item : inside.value()) {
            if (sameName(item.name, dataFolderName)) return true;
        }
    }
    return false;
}

// Removes one earlier folder that the text rules allow, through its handle,
// when it is ours and is neither the target nor a folder holding it.
EarlierFolderResult removeEarlierFolder(const Candidate& candidate, const InstalledFolder& target) {
    const std::string& cleaned = candidate.folder;
    std::string name;
    auto parent = openParent(diskPath(cleaned), name);
    if (!parent) return outcomeOf(cleaned, parent.error());
    auto folder = os::openFolderIn(parent.value(), name, os::FolderAccess::remove);
    if (!folder) return outcomeOf(cleaned, folder.error());
    // The folder that would be removed is the one this handle holds: the
    // identity decides, whatever the texts say.
    auto identity = os::identityOf(folder.value());
    if (!identity) return {cleaned, EarlierFolderOutcome::failed, identity.error().text};
    if (target.isThisFolder(identity.value())) return {cleaned, EarlierFolderOutcome::isTheTarget, {}};
    if (target.liesInside(identity.value())) return {cleaned, EarlierFolderOutcome::holdsTheTarget, {}};
    if (isNeverRemoved(InstalledFolder::resolve(cleaned))) return {cleaned, EarlierFolderOutcome::neverRemoved, {}};
    // The mark is read through the handle that would remove the folder.
    if (needsTheMark(candidate) && !carriesTheMark(folder.value())) {
        return {cleaned, EarlierFolderOutcome::notTheProducts, {}};
    }
    const os::FolderOwner owner = ownerOfFolder(folder.value());
    if (owner == os::FolderOwner::other && !insideProfile(cleaned)) {
        return {cleaned, EarlierFolderOutcome::foreignOwner, {}};
    }
    // The shop's data is never deleted: an installation elsewhere is emptied
    // as the target is, and its data stays where it is.
    if (holdsUserData(folder.value())) {
        emptyExceptData(folder.value());
        return {cleaned, EarlierFolderOutcome::emptiedDataKept, {}};
    }
    if (common::Status emptied = os::removeFolderContents(folder.value()); !emptied) {
        return {cleaned, EarlierFolderOutcome::failed, emptied.error().text};
    }
    if (common::Status removed = os::removeOpenFolder(parent.value(), name, folder.value()); !removed) {
        return {cleaned, EarlierFolderOutcome::failed, removed.error().text};
    }
    return {cleaned, EarlierFolderOutcome::removed, {}};
}

// The outcome that the text alone decides for an earlier folder, if any.
std::optional<EarlierFolderOutcome> decidedByText(const std::string& targetForm, const std::string& cleaned) {
    const std::string form = common::comparisonForm(cleaned);
    if (form == targetForm) return EarlierFolderOutcome::isTheTarget;
    if (liesInside(targetForm, form)) return EarlierFolderOutcome::holdsTheTarget;
    // A volume root, or one of the system's or the users' own folders, is
    // never removed whole, whatever a registry value says.
    if (common::isRootPath(cleaned) || isNeverRemoved(cleaned)) {
        return EarlierFolderOutcome::neverRemoved;
    }
    return std::nullopt;
}

}  // namespace

void setFixedCandidatesForTesting(std::optional<std::vector<std::string>> folders) {
    fixedCandidatesForTesting() = std::move(folders);
}

namespace {

std::vector<Candidate> candidates() {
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

}  // namespace

std::vector<std::string> installedDirs() {
    std::vector<std::string> folders;
    for (Candidate& candidate : candidates()) folders.push_back(std::move(candidate.folder));
    return folders;
}

std::string findInstalledDir() {
    std::vector<std::string> folders = installedDirs();
    return folders.empty() ? std::string() : folders.front();
}

void setOwnerLookupForTesting(OwnerLookup lookup) { ownerLookupForTesting() = std::move(lookup); }

void setMarkLookupForTesting(MarkLookup lookup) { markLookupForTesting() = std::move(lookup); }

const char* to_string(EarlierFolderOutcome outcome) {
    switch (outcome) {
        case EarlierFolderOutcome::removed: return "removed";
        case EarlierFolderOutcome::isTheTarget: return "is the target";
        case EarlierFolderOutcome::holdsTheTarget: return "holds the target";
        case EarlierFolderOutcome::neverRemoved: return "never removed here";
        case EarlierFolderOutcome::reachedThroughLink: return "reached through a link";
        case EarlierFolderOutcome::foreignOwner: return "owned by another user";
        case EarlierFolderOutcome::notThere: return "not there";
        case EarlierFolderOutcome::failed: return "failed";
        case EarlierFolderOutcome::notTheProducts: return "not made by this setup program";
        case EarlierFolderOutcome::emptiedDataKept: return "removed but for its user data";
    }
    return "unknown";
}

std::vector<std::string> foldersToRemove(std::string_view target, const std::vector<std::string>& earlier) {
    const std::string targetForm = common::comparisonForm(target);
    std::vector<std::string> removable;
    for (const auto& folder : earlier) {
        const std::string cleaned = common::cleanPath(folder);
        if (!decidedByText(targetForm, cleaned)) removable.push_back(cleaned);
    }
    return removable;
}

std::vector<EarlierFolderResult> removePreviousInstalls(const InstalledFolder& target) {
    // Listed before anything is deleted: the uninstall keys are two of the sources.
    const std::vector<Candidate> earlier = candidates();
    removeOldShortcuts();
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)os::registry().deleteKey(hive, uninstallKeyPath);  // best effort; a key with subkeys stays
    }
    const std::string targetForm = common::comparisonForm(target.text());
    std::vector<EarlierFolderResult> results;
    for (const Candidate& candidate : earlier) {
        // What cannot go stays; the next folder follows.
        if (const auto decided = decidedByText(targetForm, candidate.folder)) {
            results.push_back({candidate.folder, *decided, {}});
        } else {
            results.push_back(removeEarlierFolder(candidate, target));
        }
    }
    return results;
}

void wipeInstallExceptData(const InstalledFolder& target) {
    const std::string& cleaned = target.text();
    if (common::isRootPath(cleaned) || isProtectedFolder(target)) return;
    // Opened again with no link on the way: a target reached through a link
    // is left as it is. It must be the folder the check resolved.
    auto folder = os::openFolder(diskPath(cleaned), os::LinksOnTheWay::refused, os::FolderAccess::read);
    if (!folder) return;  // missing, not a folder, or reached through a link
    auto identity = os::identityOf(folder.value());
    if (!identity || !target.isThisFolder(identity.value())) return;
    emptyExceptData(folder.value());
}

void wipeAppExceptData(std::string_view appFolder) {
    auto folder = os::openFolder(common::cleanPath(appFolder), os::LinksOnTheWay::refused, os::FolderAccess::read);
    if (folder) wipeOpenApp(folder.value());
}

void removeOldShortcuts() {
    // No fall-back: an unset variable leaves a relative path, as everywhere here.
    for (const char* variable : {"PUBLIC", "USERPROFILE"}) {
        const std::string desktop = common::joinPath({os::environmentVariable(variable), "Desktop"});
        auto folder = os::openFolder(common::cleanPath(desktop), os::LinksOnTheWay::refused, os::FolderAccess::read);
        if (!folder) continue;  // missing, or reached through a link
        for (const char* shortcut : desktopShortcuts) {
            (void)os::removeEntryIn(folder.value(), shortcut);  // mostly: there is no such file
        }
    }
    for (const char* variable : {"ProgramData", "APPDATA"}) {
        removeUnlessLinked(common::joinPath({os::environmentVariable(variable), startMenuSubfolder}));
    }
}

}  // namespace sys
