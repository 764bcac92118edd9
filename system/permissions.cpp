// Modify rights for the local Users group on the folders where the
// application writes, through icacls.exe from the system folder.
#include "system/permissions.h"

#include "build_config.h"
#include "common/path.h"
#include "common/text.h"
#include "os/files.h"
#include "os/process.h"

namespace sys {

namespace {

// S-1-5-32-545 is the built-in Users group in every language edition; (OI)
// and (CI) make files and subfolders, also those created later, inherit M.
constexpr const char* usersModify = "*S-1-5-32-545:(OI)(CI)M";

// True when a link lies anywhere below `folder` (links are not entered).
bool holdsLink(const std::string& folder) {
    bool found = false;
    os::walkTree(folder, [&found](const std::string&, const common::Result<os::EntryInfo>& info) {
        if (info && info.value().kind == os::EntryKind::link) found = true;
    });
    return found;
}

}  // namespace

std::vector<std::string> userWritableFolders(std::string_view target) {
    std::vector<std::string> folders;
    std::string_view list = build_config::userWritableDirs;
    while (!list.empty()) {
        const auto separator = list.find(';');
        const std::string part = common::trimSpace(list.substr(0, separator));
        list = separator == std::string_view::npos ? std::string_view() : list.substr(separator + 1);
        if (!part.empty()) folders.push_back(common::joinPath({target, part}));
    }
    return folders;
}

void grantUsersModify(std::string_view target) {
    const std::string root = common::cleanPath(target);
    for (const auto& folder : userWritableFolders(target)) {
        // The Users group may already write here (an earlier installation
        // granted it), so the folder, one on its way or one inside it may
        // have been turned into a link to elsewhere. icacls would then grant
        // on the link's target with administrator rights (/T walks into the
        // tree): skip the grant. A missing folder is skipped as well
        // (nothing to grant on; it is not created here).
        auto info = os::linkAttributes(folder);
        if (!info || info.value().kind != os::EntryKind::folder || os::linkBetween(root, folder) || holdsLink(folder)) {
            continue;
        }
        // Outcome ignored: the installation is complete whether or not icacls succeeds.
        (void)os::runProcess({os::systemToolPath("icacls.exe"), {folder, "/grant", usersModify, "/T"}});
    }
}

}  // namespace sys
