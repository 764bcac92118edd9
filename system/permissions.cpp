// Modify rights for the local Users group on the folders where the
// application writes, through handles of a walk that follows no link: the
// Users group may already change these folders (an earlier installation
// granted it), so any of them may have been swapped for a junction to a
// system folder; a path handed to a tool would follow it.
#include "system/permissions.h"

#include "build_config.h"
#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/files/folder_rights.h"

#include <optional>

namespace sys {

namespace {

// The elements of a relative folder of the build setting.
std::vector<std::string> elementsOf(std::string_view relative) {
    std::vector<std::string> elements;
    const std::string cleaned = common::cleanPath(relative);
    std::string_view rest = cleaned;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        if (end > 0 && rest.substr(0, end) != ".") elements.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return elements;
}

std::vector<std::string> relativeFolders() {
    std::vector<std::string> folders;
    std::string_view list = build_config::userWritableDirs;
    while (!list.empty()) {
        const auto separator = list.find(';');
        std::string part = common::trimSpace(list.substr(0, separator));
        list = separator == std::string_view::npos ? std::string_view() : list.substr(separator + 1);
        if (!part.empty()) folders.push_back(std::move(part));
    }
    return folders;
}

// The folder `relative` below `top`, each element opened relative to the one
// before; a link on the way is refused (os::isLinkError).
common::Result<os::Folder> openBelow(const os::Folder& top, std::string_view relative) {
    std::optional<os::Folder> current;
    for (const std::string& element : elementsOf(relative)) {
        auto next = os::openFolderIn(current ? *current : top, element, os::FolderAccess::rights);
        if (!next) return next.error();
        current = std::move(next.value());
    }
    if (!current) return common::Error{"open " + top.path() + "\\" + std::string(relative), 0};
    return std::move(*current);
}

}  // namespace

std::vector<std::string> userWritableFolders(std::string_view target) {
    std::vector<std::string> folders;
    for (const std::string& part : relativeFolders()) folders.push_back(common::joinPath({target, part}));
    return folders;
}

void grantUsersModify(const InstalledFolder& target) {
    if (target.folder() == nullptr) return;
    for (const std::string& relative : relativeFolders()) {
        auto folder = openBelow(*target.folder(), relative);
        if (!folder) {
            common::logLine("no rights granted below " + target.text() + ": " + folder.error().text);
            continue;
        }
        // Best effort: the installation is complete whether or not every item took the entry.
        if (common::Status granted = os::changeRights(folder.value(), os::RightsChange::grantUsers); !granted) {
            common::logLine("granting Users Modify on " + folder.value().path() + ": " + granted.error().text);
        }
    }
}

common::Status secureInstalledFolder(const InstalledFolder& target) {
    if (target.folder() == nullptr) return common::Error{"open " + target.text() + ": the folder is not open", 0};
    // Opened before the walk from the top, so that the walk passes over
    // exactly the folders that are secured here, by identity.
    std::vector<os::Folder> userFolders;
    std::vector<os::FileIdentity> identities;
    for (const std::string& relative : relativeFolders()) {
        auto folder = openBelow(*target.folder(), relative);
        if (!folder) continue;  // missing, or a link: the grant at the end logs it
        auto identity = os::identityOf(folder.value());
        if (!identity) continue;
        identities.push_back(identity.value());
        userFolders.push_back(std::move(folder.value()));
    }
    const common::Status secured =
        os::changeRights(*target.folder(), os::RightsChange::secureInstalled, identities);
    // The folder's own descriptor decides, as it reads now: whatever the
    // writes answered, programs go in only where no one else may change them.
    if (common::Status checked = os::checkInstalledSecurity(*target.folder()); !checked) {
        if (secured) return checked;
        return common::Error{secured.error().text + "\n" + checked.error().text, secured.error().code};
    }
    common::logLine("secured " + target.text() + ": owner Administrators, changed by Administrators and SYSTEM only");
    if (!secured) common::logLine("securing below " + target.text() + ": " + secured.error().text);
    for (const os::Folder& folder : userFolders) {
        if (common::Status forUsers = os::changeRights(folder, os::RightsChange::secureForUsers); !forUsers) {
            common::logLine("securing " + folder.path() + " for Users: " + forUsers.error().text);
        }
    }
    return {};
}

}  // namespace sys
