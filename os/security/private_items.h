// Files and folders that the elevated setup program makes in a folder where
// the user's own, unelevated processes may write (the temporary folder), and
// that must not be changed behind its back: each is created anew by this
// process, never taken over from what was there, and held open while in use.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace os {

// An item made by createPrivateFile or createPrivateFolder. While the object
// lives, the item stays open: no other process may write it, and none may
// rename or delete it (or, for a folder, put something else in its place).
class HeldItem {
public:
    HeldItem() = default;
    HeldItem(const HeldItem&) = delete;
    HeldItem& operator=(const HeldItem&) = delete;
    virtual ~HeldItem() = default;
};

// The two items the web view reads and fills: the page file and its data
// folder. The WebView2 browser of an elevated program runs de-elevated, as
// the desktop's user at medium integrity, with the Administrators group
// deny-only (docs/windows-behaviour.md); its items must let that user in.
enum class BrowserItem { page, dataFolder };

// The access list of `item` as SDDL text, the same on every system: owner the
// Administrators group; nothing inherited from the folder it is made in;
// full control for SYSTEM and Administrators; for the browser's user
// `browserUserSid` ("S-1-5-21-…"), read for the page and full control of the
// data folder and everything the browser makes in it; nobody else anything.
// An explicit medium mandatory label (no write up) lets the medium-integrity
// browser in whatever the creating process's level.
std::string browserItemSecurity(BrowserItem item, std::string_view browserUserSid);

// Creates the file at `path`, which must not exist (anything there, a link
// included, is an "open" error with the system's "already exists" code, see
// alreadyExists), writes `content` and keeps the file open for reading only
// by others. Windows: its access list, set at creation, is
// browserItemSecurity(page, browserUserSid). POSIX: mode 0644, created
// without following a link. Errors: "open PATH: MESSAGE", "write PATH: MESSAGE".
common::Result<std::unique_ptr<HeldItem>> createPrivateFile(std::string_view path, std::span<const std::byte> content,
                                                            std::string_view browserUserSid);

// Creates the folder at `path` and opens it in the same step, so that what is
// held is the folder this call made. Fails when anything is there already
// (alreadyExists). Windows: its access list, inherited by everything made
// inside it, is browserItemSecurity(dataFolder, browserUserSid). POSIX: mode
// 0755. Error: "mkdir PATH: MESSAGE".
common::Result<std::unique_ptr<HeldItem>> createPrivateFolder(std::string_view path, std::string_view browserUserSid);

// A private file that grows line by line: each append goes to the system at
// once, so what was appended survives the process ending at any moment.
class AppendOnlyFile : public HeldItem {
public:
    // False when the text could not be written whole.
    virtual bool append(std::string_view text) noexcept = 0;
};

// Creates an empty file at `path` like createPrivateFile (nothing followed,
// nothing taken over), to be appended to. Windows: SYSTEM and Administrators
// have full control and the Users group may read it (support reads the log
// without rights); the owner is the creator, so a process without rights can
// make one too. Others may open it for reading while it is held.
common::Result<std::unique_ptr<AppendOnlyFile>> createPrivateLog(std::string_view path);

// True when the error of createPrivateFile or createPrivateFolder means that
// an entry was already at the path.
bool alreadyExists(const common::Error& error);

}  // namespace os
