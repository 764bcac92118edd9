// The file layer: the few file-system operations the installer needs, over
// UTF-8 Windows paths. The Win32 side converts to UTF-16 at each call; the
// POSIX side (native tests and tools) reads every backslash as "/".
// Removing and walking never follow a link: a symbolic link or junction met
// inside a tree is removed as the link itself, never its target. They work
// through handles (Folder): every folder is opened relative to the one that
// holds it, listed and deleted through its own handle, so no path inside a
// tree is resolved twice and nobody can swap a folder for a junction between
// a look and the act.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

enum class EntryKind { file, folder, link, other };

struct EntryInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;  // length in bytes for files, 0 otherwise
};

class OutputFile;

struct FolderEntry {
    std::string name;  // the entry's name only, UTF-8
    EntryInfo info;    // as seen without following a link
};

// A folder held open: a handle on Windows, a descriptor elsewhere. What is
// done relative to it acts on the folder that was opened, whatever happens to
// its path meanwhile, so another user who swaps a folder on the way for a
// link or junction cannot steer the work elsewhere. Moves leave the source
// empty; the destructor closes.
class Folder {
public:
    Folder() = default;
    Folder(std::intptr_t native, std::string path) : native_(native), held_(true), path_(std::move(path)) {}
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The path it was opened by, for messages only: it may no longer lead here.
    const std::string& path() const { return path_; }
    // The handle or descriptor, lent to the file layer; never closed by the caller.
    std::intptr_t native() const { return native_; }

private:
    void close();

    std::intptr_t native_ = 0;
    bool held_ = false;
    std::string path_;
};

// What a folder is opened for; on Windows it decides the access asked for
// (rights: reading and changing its owner and access list).
enum class FolderAccess { read, write, remove, rights };

// How the way to a folder is opened.
enum class LinksOnTheWay {
    // As the system resolves the path, the folder itself included.
    followed,
    // Element by element from the volume root (from the current folder for a
    // relative path), each relative to the one before, never following a
    // link: a link or junction anywhere, the folder itself included, is
    // refused (isLinkError).
    refused,
};

// Opens the folder at `path`. Errors: "open PATH: MESSAGE", where PATH is the
// element that failed; a missing element gives isMissingError, a link met
// with LinksOnTheWay::refused gives isLinkError, and something that is not a
// folder gives the system's "not a folder" error.
common::Result<Folder> openFolder(std::string_view path, LinksOnTheWay way, FolderAccess access);

// Opens the folder `name` (one element) of `parent` without following a link:
// a link there is refused (isLinkError). Error: "open PATH: MESSAGE".
common::Result<Folder> openFolderIn(const Folder& parent, std::string_view name, FolderAccess access);

// Opens the folder `name` of `parent`, creating it when it is missing (mode
// 0755), never through a link (isLinkError). Error: "mkdir PATH: MESSAGE".
common::Result<Folder> createFolderIn(const Folder& parent, std::string_view name);

// Attributes of the entry `name` of `parent`, a link reported as itself.
// Error: "lstat PATH: MESSAGE".
common::Result<EntryInfo> linkAttributesIn(const Folder& parent, std::string_view name);

// The entries of an open folder, as listFolder gives them.
common::Result<std::vector<FolderEntry>> listFolder(const Folder& folder);

// Removes the entry `name` of `parent` and, when it is a real folder,
// everything in it, through handles only: every folder is opened relative to
// the one holding it, without following a link, and what was opened is
// deleted. A link met anywhere is removed as itself and never entered. A
// missing entry is no failure; whatever can be removed is, the first failure
// is returned ("remove PATH: MESSAGE").
common::Status removeTreeIn(const Folder& parent, std::string_view name);

// Removes the one entry `name` of `parent` (a file, a link or an empty
// folder) through a handle on the entry itself, never on what a link leads
// to. Error: "remove PATH: MESSAGE".
common::Status removeEntryIn(const Folder& parent, std::string_view name);

// Removes everything in the open folder, as removeTreeIn does for each entry.
common::Status removeFolderContents(const Folder& folder);

// Removes the open, emptied `folder`, which was opened as the entry `name` of
// `parent` (with FolderAccess::remove). Whatever stands at that name now, if
// it is not this folder, stays. Error: "remove PATH: MESSAGE".
common::Status removeOpenFolder(const Folder& parent, std::string_view name, const Folder& folder);

// Creates the file `name` in `parent`, or empties it when it exists, for
// reading and writing: an ordinary writable file. A link at that name is
// refused (isLinkError), never written through. `shownPath` names the file in
// errors: "open PATH: MESSAGE", later "write ..." and "close ...".
common::Result<std::unique_ptr<OutputFile>> createFileIn(const Folder& parent, std::string_view name,
                                                         std::string shownPath);

// Who owns a folder, as far as the removal of earlier installations cares.
enum class FolderOwner {
    system,       // Administrators, SYSTEM or TrustedInstaller (POSIX: root)
    currentUser,  // the account this process runs as
    other,        // anyone else, or the owner could not be read
};

// The owner recorded for the open folder.
FolderOwner ownerOf(const Folder& folder);

// Which object of the file system an open folder is, whatever path led to
// it: two writings of one folder (a short 8.3 name, a trailing dot, a "\\?\"
// prefix, a second drive letter, a link on the way) give equal identities.
// Windows: the volume's serial number and the file ID; POSIX: the device and
// the inode.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t fileHigh = 0;  // the upper half of a 128-bit file ID (ReFS); 0 elsewhere
    std::uint64_t fileLow = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the open folder. Error: "stat PATH: MESSAGE".
common::Result<FileIdentity> identityOf(const Folder& folder);

// The identity of the folder that `path` names, links on the way followed;
// nothing when it cannot be opened or asked.
std::optional<FileIdentity> folderIdentityAt(std::string_view path);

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

// True when an error of this layer says that another process holds the
// entry open and does not share it (Windows: a sharing violation), so that it
// may come free once that process lets go; not for a refusal (access denied,
// a protected entry), which waiting does not change.
bool isInUseError(const common::Error& error);

// True when an error of this layer says that a link or junction stood where
// a folder or file was to be opened without following one.
bool isLinkError(const common::Error& error);

// How many folders one task may hold open at once and leave the process
// room for everything else: Windows gives a process millions of handles;
// POSIX a limited count of descriptors, of which this is a quarter.
std::size_t foldersToHoldOpen();

// True when the cleaned path names a place on its own, whatever the
// process's current folders: on Windows a folder below the root of a drive,
// share or device ("C:\\Apps", "\\\\host\\share\\Apps"); not "Apps",
// "C:Apps" (the current folder of drive C) or "\\Apps" (the current drive).
// POSIX has no drives: there a path from the root counts too.
bool isFullPath(std::string_view cleanedPath);

// The name an element of a path gets on disk: Windows drops its trailing
// dots and blanks (an element of nothing else then names nothing and goes);
// POSIX keeps it as it is.
std::string diskElement(std::string_view element);

// The error text of the file layer: operation, blank, path, colon, blank,
// the system's message for `code` (US English where the system has it, else
// the system's language, else "winapi error #" and the code).
common::Error fileError(std::string_view operation, std::string_view path, std::uint32_t code);

// The system's message for an OS error code, as used by fileError.
std::string systemMessage(std::uint32_t code);

}  // namespace os
