// The tree operations of the file layer, written once over the per-side
// primitives (linkAttributes, listFolder, removeEntry). They never follow a
// link: a link's own attributes decide, and a link is removed or visited as
// itself.
#include "os/files.h"

#include "common/path.h"
#include "os/files_platform.h"

namespace os {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The path of an entry named `name` in `folder`.
std::string childPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !isSeparator(path.back())) path.push_back('\\');
    path.append(name);
    return path;
}

// Keeps the first failure of a sequence of best-effort steps.
void keepFirst(common::Status& first, common::Status next) {
    if (first.ok() && !next.ok()) first = std::move(next);
}

common::Status removeFolderTree(const std::string& path) {
    common::Status first;
    auto entries = listFolder(path);
    if (entries.ok()) {
        for (const FolderEntry& entry : entries.value()) keepFirst(first, removeTree(childPath(path, entry.name)));
    } else if (!detail::isMissing(entries.error().code)) {
        keepFirst(first, entries.error());
    }
    common::Status removed = removeEntry(path);
    if (!removed.ok() && !detail::isMissing(removed.error().code)) keepFirst(first, std::move(removed));
    return first;
}

void walkEntry(const std::string& path, const common::Result<EntryInfo>& info, const TreeVisitor& visit) {
    if (!info.ok() || info.value().kind != EntryKind::folder) {
        visit(path, info);
        return;
    }
    auto entries = listFolder(path);
    if (!entries.ok()) {
        visit(path, entries.error());
        return;
    }
    visit(path, info);
    for (const FolderEntry& entry : entries.value()) walkEntry(childPath(path, entry.name), entry.info, visit);
}

// True when one of the paths that end after an element of `path` beyond
// `start` is a link: each folder on the way and, with `withEntry`, the last
// element too.
bool linkOnTheWay(std::string_view path, std::size_t start, bool withEntry) {
    std::size_t next = start;
    for (;;) {
        while (next < path.size() && isSeparator(path[next])) ++next;
        if (next >= path.size()) return false;
        while (next < path.size() && !isSeparator(path[next])) ++next;
        if (next >= path.size() && !withEntry) return false;
        auto info = linkAttributes(path.substr(0, next));
        if (!info.ok()) {
            // Nothing below a missing folder exists yet. Any other failure
            // leaves the question open, and the answer must err on the safe side.
            return !detail::isMissing(info.error().code);
        }
        if (info.value().kind == EntryKind::link) return true;
    }
}

}  // namespace

common::Status removeTree(std::string_view path) {
    const std::string target(path);
    auto info = linkAttributes(target);
    if (!info.ok()) {
        if (detail::isMissing(info.error().code)) return {};
        return fileError("remove", target, info.error().code);
    }
    if (info.value().kind == EntryKind::folder) return removeFolderTree(target);
    common::Status removed = removeEntry(target);
    if (!removed.ok() && detail::isMissing(removed.error().code)) return {};
    return removed;
}

void walkTree(std::string_view root, const TreeVisitor& visit) {
    const std::string start(root);
    walkEntry(start, linkAttributes(start), visit);
}

bool isMissingError(const common::Error& error) { return detail::isMissing(error.code); }

bool linkBetween(std::string_view root, std::string_view path) {
    if (path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
    if (!root.empty() && !isSeparator(root.back()) && !isSeparator(path[root.size()])) return false;
    // Every folder from the first element below the root up to the entry's
    // parent; the entry itself is not a folder on the way.
    return linkOnTheWay(path, root.size(), false);
}

bool pathCrossesLink(std::string_view path) {
    return linkOnTheWay(path, common::volumeName(path).size(), true);
}

}  // namespace os
