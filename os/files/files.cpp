// The tree operations of the file layer, written once over the per-side
// handle primitives (files_platform.h and the handle-relative calls of
// files.h). They never follow a link: every folder is opened relative to the
// one holding it, a link is removed or visited as itself, and what is removed
// is what was opened, not whatever a path leads to by then.
#include "os/files/files.h"

#include "common/path.h"
#include "os/files/files_platform.h"

namespace os {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Keeps the first failure of a sequence of best-effort steps.
void keepFirst(common::Status& first, common::Status next) {
    if (first.ok() && !next.ok()) first = std::move(next);
}

// A path split into the folder holding its last element and that element;
// `parent` is "." for a relative path of one element and empty for a root.
struct SplitPath {
    std::string parent;
    std::string name;
};

SplitPath splitLast(std::string_view path) {
    const std::size_t volume = common::volumeName(path).size();
    std::size_t end = path.size();
    while (end > volume && isSeparator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > volume && !isSeparator(path[start - 1])) --start;
    if (start == end) return {};
    std::size_t parentEnd = start;
    while (parentEnd > volume + 1 && isSeparator(path[parentEnd - 1])) --parentEnd;
    std::string parent(path.substr(0, parentEnd));
    if (parent.empty()) parent = ".";
    else if (parentEnd == volume) parent += volume == 2 ? "." : "\\";  // "C:x" lies in C:'s current folder
    return {parent, std::string(path.substr(start, end - start))};
}

// Deeper than any installed tree; a folder below this depth is neither
// entered nor removed, so that a hostile nesting cannot exhaust the stack or
// the handles of the process.
constexpr int kMaxDepth = 256;

// Visits the open `folder` at `path` and everything in it, each real folder
// opened relative to the one holding it.
void walkFolder(const std::string& path, const Folder& folder, const EntryInfo& info, int depth,
                const TreeVisitor& visit) {
    if (depth > kMaxDepth) {
        visit(path, fileError("open", path, detail::tooDeepCode()));
        return;
    }
    auto entries = listFolder(folder);
    if (!entries.ok()) {
        visit(path, entries.error());
        return;
    }
    visit(path, info);
    for (const FolderEntry& entry : entries.value()) {
        const std::string child = detail::childPath(path, entry.name);
        if (entry.info.kind != EntryKind::folder) {
            visit(child, entry.info);
            continue;
        }
        auto opened = openFolderIn(folder, entry.name, FolderAccess::read);
        if (!opened.ok()) {
            // Swapped for a link since the listing: visited as one, never entered.
            if (isLinkError(opened.error())) visit(child, EntryInfo{EntryKind::link, 0});
            else visit(child, opened.error());
            continue;
        }
        walkFolder(child, opened.value(), entry.info, depth + 1, visit);
    }
}

common::Status removeContentsAt(const Folder& folder, int depth);

common::Status removeTreeAt(const Folder& parent, std::string_view name, int depth) {
    const auto failure = [&](const common::Error& error) -> common::Status {
        if (detail::isMissing(error.code)) return {};
        return fileError("remove", detail::childPath(parent.path(), name), error.code);
    };
    auto info = linkAttributesIn(parent, name);
    if (!info.ok()) return failure(info.error());
    if (info.value().kind == EntryKind::folder) {
        if (depth >= kMaxDepth) return fileError("remove", detail::childPath(parent.path(), name), detail::tooDeepCode());
        auto folder = openFolderIn(parent, name, FolderAccess::remove);
        if (folder.ok()) {
            common::Status first = removeContentsAt(folder.value(), depth + 1);
            // Something stayed inside, so the folder cannot go either.
            if (!first.ok()) return first;
            common::Status removed = removeOpenFolder(parent, name, folder.value());
            if (!removed.ok() && !detail::isMissing(removed.error().code)) return removed;
            return {};
        }
        // A folder swapped for a link since it was looked at goes as the link.
        if (!isLinkError(folder.error())) return failure(folder.error());
    }
    common::Status removed = detail::removeEntryIn(parent, name);
    if (!removed.ok() && detail::isMissing(removed.error().code)) return {};
    return removed;
}

common::Status removeContentsAt(const Folder& folder, int depth) {
    auto entries = listFolder(folder);
    if (!entries.ok()) {
        if (detail::isMissing(entries.error().code)) return {};
        return entries.error();
    }
    common::Status first;
    for (const FolderEntry& entry : entries.value()) keepFirst(first, removeTreeAt(folder, entry.name, depth));
    return first;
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
    const SplitPath split = splitLast(path);
    if (split.name.empty()) return fileError("remove", path, detail::invalidNameCode());
    auto parent = detail::openByPath(split.parent, FolderAccess::read);
    if (!parent.ok()) {
        if (detail::isMissing(parent.error().code)) return {};
        return fileError("remove", path, parent.error().code);
    }
    return removeTreeIn(parent.value(), split.name);
}

common::Status removeEntry(std::string_view path) {
    const SplitPath split = splitLast(path);
    if (split.name.empty()) return fileError("remove", path, detail::invalidNameCode());
    auto parent = detail::openByPath(split.parent, FolderAccess::read);
    if (!parent.ok()) return fileError("remove", path, parent.error().code);
    common::Status removed = detail::removeEntryIn(parent.value(), split.name);
    if (!removed.ok()) return fileError("remove", path, removed.error().code);
    return {};
}

common::Status removeTreeIn(const Folder& parent, std::string_view name) { return removeTreeAt(parent, name, 0); }

common::Status removeFolderContents(const Folder& folder) { return removeContentsAt(folder, 0); }

common::Status removeEntryIn(const Folder& parent, std::string_view name) { return detail::removeEntryIn(parent, name); }

void walkTree(std::string_view root, const TreeVisitor& visit) {
    const std::string start(root);
    const SplitPath split = splitLast(root);
    if (split.name.empty()) {
        // A volume root: nothing above it could be swapped for a link.
        auto folder = detail::openByPath(start, FolderAccess::read);
        if (!folder.ok()) visit(start, folder.error());
        else walkFolder(start, folder.value(), EntryInfo{EntryKind::folder, 0}, 0, visit);
        return;
    }
    auto parent = detail::openByPath(split.parent, FolderAccess::read);
    if (!parent.ok()) {
        visit(start, fileError("lstat", start, parent.error().code));
        return;
    }
    auto info = linkAttributesIn(parent.value(), split.name);
    if (!info.ok() || info.value().kind != EntryKind::folder) {
        visit(start, info.ok() ? info : common::Result<EntryInfo>(fileError("lstat", start, info.error().code)));
        return;
    }
    auto folder = openFolderIn(parent.value(), split.name, FolderAccess::read);
    if (!folder.ok()) {
        if (isLinkError(folder.error())) visit(start, EntryInfo{EntryKind::link, 0});
        else visit(start, folder.error());
        return;
    }
    walkFolder(start, folder.value(), info.value(), 0, visit);
}

common::Result<Folder> openFolder(std::string_view path, LinksOnTheWay way, FolderAccess access) {
    if (way == LinksOnTheWay::followed) return detail::openByPath(path, access);
    const detail::WalkStart walk = detail::walkStartOf(path);
    std::vector<std::string_view> elements;
    for (std::size_t next = 0; next < walk.rest.size();) {
        while (next < walk.rest.size() && isSeparator(walk.rest[next])) ++next;
        std::size_t end = next;
        while (end < walk.rest.size() && !isSeparator(walk.rest[end])) ++end;
        const std::string_view element = walk.rest.substr(next, end - next);
        if (!element.empty() && element != ".") elements.push_back(element);
        next = end;
    }
    auto folder = detail::openByPath(walk.start, elements.empty() ? access : FolderAccess::read);
    for (std::size_t i = 0; folder.ok() && i < elements.size(); ++i) {
        folder = openFolderIn(folder.value(), elements[i], i + 1 == elements.size() ? access : FolderAccess::read);
    }
    return folder;
}

Folder::~Folder() { close(); }

Folder::Folder(Folder&& other) noexcept
    : native_(other.native_), held_(std::exchange(other.held_, false)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        native_ = other.native_;
        held_ = std::exchange(other.held_, false);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool isMissingError(const common::Error& error) { return detail::isMissing(error.code); }

bool isLinkError(const common::Error& error) { return error.code == detail::linkRefusedCode(); }

std::optional<FileIdentity> folderIdentityAt(std::string_view path) {
    auto folder = openFolder(path, LinksOnTheWay::followed, FolderAccess::read);
    if (!folder) return std::nullopt;
    auto identity = identityOf(folder.value());
    if (!identity) return std::nullopt;
    return identity.value();
}

namespace detail {

std::string childPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !isSeparator(path.back())) path.push_back('\\');
    path.append(name);
    return path;
}

bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

}  // namespace detail

bool linkBetween(std::string_view root, std::string_view path) {
    if (path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
    if (!root.empty() && !isSeparator(root.back()) && !isSeparator(path[root.size()])) return false;
    // Every folder from the first element below the root up to the entry's
    // parent; the entry itself is not a folder on the way.
    return linkOnTheWay(path, root.size(), false);
}

}  // namespace os
