// What the portable tree operations (files.cpp) need from each side of the
// file layer beyond os/files/files.h. Internal to os/.
#pragma once

#include "common/result.h"
#include "os/files/files.h"
#include "os/files/folder_rights.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace os::detail {

// True when an OS error code says that the entry (or a folder on its way)
// does not exist.
bool isMissing(std::uint32_t code);

// The codes this side reports for a link met where none may be followed, for
// a folder nested deeper than the tree operations go, and for a name that is
// not one element (empty, ".", "..", or holding a separator).
std::uint32_t linkRefusedCode();
std::uint32_t tooDeepCode();
std::uint32_t invalidNameCode();

// True when `name` is one element: not empty, not "." or "..", no separator.
bool validName(std::string_view name);

// Opens the folder at `path` as the system resolves it, links on the way and
// at its end included. Error: "open PATH: MESSAGE".
common::Result<Folder> openByPath(std::string_view path, FolderAccess access);

// Where a walk that follows no link starts for `path`: its volume root, or
// the current folder for a relative path; and the rest of the path below it.
struct WalkStart {
    std::string start;
    std::string_view rest;
};
WalkStart walkStartOf(std::string_view path);

// Removes the entry `name` of `parent` (a file, a link or an empty folder)
// through a handle opened on the entry itself, never on what a link leads to.
// Error: "remove PATH: MESSAGE".
common::Status removeEntryIn(const Folder& parent, std::string_view name);

// The path of the entry `name` in the folder at `folder`, for messages.
std::string childPath(std::string_view folder, std::string_view name);

// Applies `change` to the open folder, which lies at `item` in the walk,
// through its handle (os/files/folder_rights.h).
common::Status changeFolderRights(const Folder& folder, RightsChange change, RightsItem item);

// What changeFileRightsIn did with a file.
enum class FileRights {
    handled,         // changed, or passed over for not being a file (any more)
    leftHardLinked,  // the file has more than one name: left as it is
};

// Opens the file `name` of `parent` without following a link (a link there
// is refused, isLinkError) and applies `change` to it through that handle,
// unless the handle shows a file with more than one name (hard links).
common::Result<FileRights> changeFileRightsIn(const Folder& parent, std::string_view name, RightsChange change);

}  // namespace os::detail
