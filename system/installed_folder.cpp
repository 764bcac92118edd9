// Resolving the installed folder once and answering identity questions about
// it. Each folder on the way is opened by its own path as the system resolves
// it, so a link, a short name or a second drive letter on the way leads to
// the folder Windows means.
#include "system/installed_folder.h"

#include "common/path.h"

#include <algorithm>

namespace sys {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The prefixes of a cleaned path that end after each element, the volume
// root first ("C:\", "C:\Apps", "C:\Apps\Lab"); the last one is the path.
std::vector<std::string> prefixesOf(std::string_view path) {
    std::vector<std::string> prefixes;
    const std::size_t volume = common::volumeName(path).size();
    std::size_t next = volume;
    if (next < path.size() && isSeparator(path[next])) {
        prefixes.emplace_back(path.substr(0, next + 1));
        ++next;
    }
    while (next < path.size()) {
        std::size_t end = next;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end > next) prefixes.emplace_back(path.substr(0, end));
        next = end + 1;
    }
    return prefixes;
}

}  // namespace

InstalledFolder InstalledFolder::resolve(std::string cleanedText) {
    InstalledFolder resolved;
    resolved.text_ = std::move(cleanedText);
    std::vector<std::string> prefixes = prefixesOf(resolved.text_);
    if (!prefixes.empty() && prefixes.back() == resolved.text_) prefixes.pop_back();
    for (const std::string& prefix : prefixes) {
        if (auto identity = os::folderIdentityAt(prefix)) resolved.holders_.push_back(*identity);
    }
    (void)resolved.reopen();  // a folder that does not exist yet is opened after it is made
    return resolved;
}

common::Status InstalledFolder::reopen() {
    auto folder = os::openFolder(text_, os::LinksOnTheWay::followed, os::FolderAccess::rights);
    if (!folder) return folder.error();
    auto identity = os::identityOf(folder.value());
    if (!identity) return identity.error();
    folder_ = std::move(folder.value());
    identity_ = identity.value();
    return {};
}

bool InstalledFolder::isThisFolder(const os::FileIdentity& identity) const {
    return identity_ && *identity_ == identity;
}

bool InstalledFolder::liesDirectlyIn(const os::FileIdentity& identity) const {
    // Every folder on the way of an existing folder exists, so the last one is its parent.
    return identity_ && !holders_.empty() && holders_.back() == identity;
}

bool InstalledFolder::liesInside(const os::FileIdentity& identity) const {
    // A folder is not inside itself, even where a link on the way loops back.
    if (isThisFolder(identity)) return false;
    return std::find(holders_.begin(), holders_.end(), identity) != holders_.end();
}

std::string diskPath(std::string_view cleanedText) {
    const std::string_view volume = common::volumeName(cleanedText);
    std::string path(volume);
    std::string_view rest = cleanedText.substr(volume.size());
    while (!rest.empty()) {
        if (isSeparator(rest.front())) {
            path.push_back('\\');
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(rest.find_first_of("\\/"), rest.size());
        const std::string_view element = rest.substr(0, end);
        path += element == "." || element == ".." ? std::string(element) : os::diskElement(element);
        rest.remove_prefix(end);
    }
    // An element of dots and blanks only names nothing on disk and goes.
    return common::cleanPath(path);
}

}  // namespace sys
