// The installed folder of one run as the folder check resolved it: its
// cleaned text (for messages and the registry), the folder held open when it
// exists, and its identity with those of the folders on its way. Every stage
// that asks "is this the target?" or "does this hold the target?" asks it
// here, by identity, never by comparing texts: two writings of one folder (a
// trailing dot or blank, an 8.3 name, "\\?\", a second drive letter, a link)
// are one folder to Windows.
#pragma once

#include "common/result.h"
#include "os/files/files.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class InstalledFolder {
public:
    // Resolves `cleanedText` (trimmed and cleaned by the caller) as the
    // system resolves it, links followed (the user chose the text): opens
    // the folder when it exists and takes its identity, and the identity of
    // every existing folder the text passes through, from the volume root
    // down. Never fails: what does not exist yet has no identity.
    static InstalledFolder resolve(std::string cleanedText);

    InstalledFolder() = default;
    InstalledFolder(InstalledFolder&&) noexcept = default;
    InstalledFolder& operator=(InstalledFolder&&) noexcept = default;

    const std::string& text() const { return text_; }

    // The folder held open since it was resolved (or reopened), or nullptr
    // when it did not exist then.
    const os::Folder* folder() const { return folder_ ? &*folder_ : nullptr; }
    const std::optional<os::FileIdentity>& identity() const { return identity_; }

    // True when `identity` is this folder.
    bool isThisFolder(const os::FileIdentity& identity) const;

    // True when this folder (or, while it does not exist, the place its text
    // names) lies inside the folder with `identity`.
    bool liesInside(const os::FileIdentity& identity) const;

    // True when this folder exists and its parent is the folder with `identity`.
    bool liesDirectlyIn(const os::FileIdentity& identity) const;

    // Opens the folder (again, after it has been made when it was missing at
    // the check) for reading and for changing its owner and access list
    // where the process may (os::FolderAccess::rights), else for reading.
    // Error: "open PATH: MESSAGE".
    common::Status reopen();

private:
    std::string text_;
    std::optional<os::Folder> folder_;
    std::optional<os::FileIdentity> identity_;
    std::vector<os::FileIdentity> holders_;  // volume root first
};

// The path a cleaned text names on disk, for opening it element by element
// with no link followed: each element as the system names it (Windows drops
// trailing dots and blanks, os::diskElement); the volume name unchanged.
std::string diskPath(std::string_view cleanedText);

}  // namespace sys
