// Where the page file and the web view's data folder go, and whom their
// access lists let in. The WebView2 browser of an elevated program runs as
// the desktop shell's user, not as the elevated token: the same user in the
// usual case, another one when an administrator's name was typed into the
// elevation prompt of a standard user's desktop.
#pragma once

#include "common/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wizard {

struct DesktopFacts {
    std::string ownSid;                   // this process's user
    std::string ownTemporaryFolder;       // this process's temporary folder
    std::optional<std::string> shellSid;  // the desktop shell's user; nothing without a shell window
};

struct PageLocation {
    std::string folder;          // the temporary folder the two items go into
    std::string browserUserSid;  // the user their access lists let in
    std::string logLine;         // the decision and why, for the run's log
};

// The temporary folder of a user, or why it cannot be had.
using TemporaryFolderLookup = std::function<common::Result<std::string>(std::string_view sid)>;

// No shell window: this process's folder and user (the run log says so).
// The shell's user is this process's: the same. Another user: that user's
// temporary folder and that user, or, when their folder cannot be found,
// this process's folder, still naming that user.
PageLocation choosePageLocation(const DesktopFacts& facts, const TemporaryFolderLookup& temporaryFolderOf);

}  // namespace wizard
