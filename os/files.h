// The file layer: the few file-system operations the installer needs, over
// UTF-8 Windows paths. The Win32 side converts to UTF-16 at each call; the
// POSIX side (native tests and tools) reads every backslash as "/".
// Removing and walking never follow a link: a symbolic link or junction met
// inside a tree is removed as the link itself, never its target.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class EntryKind { file, folder, link, other };

struct EntryInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;  // length in bytes for files, 0 otherwise
};

struct FolderEntry {
    std::string name;  // the entry's name only, UTF-8
    EntryInfo info;    // as seen without following a link
};

// Creates the folder and every missing parent. An existing folder is no
// failure. Error text: "mkdir PATH: MESSAGE".
common::Status createFolders(std::string_view path);

// Attributes of the entry, following links ("stat"). Fails when the entry
// cannot be reached. Error text: "stat PATH: MESSAGE".
common::Result<EntryInfo> attributes(std::string_view path);

// Attributes of the entry itself, a link reported as EntryKind::link.
common::Result<EntryInfo> linkAttributes(std::string_view path);

// The entries directly in a folder (no "." and ".."), in the system's order.
// Error text: "open PATH: MESSAGE" or "readdir PATH: MESSAGE".
common::Result<std::vector<FolderEntry>> listFolder(std::string_view path);

// Removes one entry: a file, an empty folder or a link (never its target).
// Error text: "remove PATH: MESSAGE".
common::Status removeEntry(std::string_view path);

// Removes the entry and, for a real folder, everything below it. Links met on
// the way are removed as links. A missing entry is no failure. Whatever can be
// removed is removed; the first failure is returned.
common::Status removeTree(std::string_view path);

// Visits the entry at `root` and everything below it, parents before children,
// without following links (a link is visited, not entered). The visitor gets
// each path and either the entry's attributes or the failure that stopped it
// from reading them; a folder that cannot be listed is visited with its error.
using TreeVisitor = std::function<void(const std::string& path, const common::Result<EntryInfo>& info)>;
void walkTree(std::string_view root, const TreeVisitor& visit);

// An open file being written; closing it is part of the contract (close()
// reports errors), the destructor closes silently when close() was not called.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Writes all bytes or fails. Error text: "write PATH: MESSAGE".
    virtual common::Status write(std::span<const std::byte> bytes) = 0;
    // Error text: "close PATH: MESSAGE".
    virtual common::Status close() = 0;
};

// Creates the file, or empties it when it exists, for reading and writing; an
// ordinary writable file (not read-only). Error text: "open PATH: MESSAGE".
common::Result<std::unique_ptr<OutputFile>> createFile(std::string_view path);

// Creates the file anew so that no link planted at its path is followed: an
// existing entry there (file or link) is removed first and the file is
// created exclusively. For files the elevated installer writes in folders any
// user can write to (the temporary folder).
common::Result<std::unique_ptr<OutputFile>> createFileFresh(std::string_view path);

// True when some folder strictly between `root` and `path` (both cleaned,
// `path` below `root`) is a link or junction; writing through it would land
// outside the tree.
bool linkBetween(std::string_view root, std::string_view path);

// True when the entry at `path` is itself a link or junction, or when some
// folder on its way is one: from the volume root for a path that has one,
// from its first element for a relative path. Removing there would act on
// what the link leads to. A folder on the way that is missing ends the walk
// (nothing below it exists); one that cannot be looked at for another reason
// counts as a link.
bool pathCrossesLink(std::string_view path);

// A whole file mapped read-only into memory (no copy), for tools and tests.
class MappedFile {
public:
    virtual ~MappedFile() = default;
    virtual std::span<const std::byte> bytes() const = 0;
};
common::Result<std::unique_ptr<MappedFile>> mapFile(std::string_view path);

// True when an error of this layer says that the entry, or a folder on its
// way, does not exist.
bool isMissingError(const common::Error& error);

// The error text of the file layer: operation, blank, path, colon, blank,
// the system's message for `code` (US English where the system has it, else
// the system's language, else "winapi error #" and the code).
common::Error fileError(std::string_view operation, std::string_view path, std::uint32_t code);

// The system's message for an OS error code, as used by fileError.
std::string systemMessage(std::uint32_t code);

}  // namespace os
