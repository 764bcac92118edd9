// Who sits at the desktop, as the system tells it: this process's user, the
// user of the desktop shell, this process's session and whether its window
// station shows on a screen. The WebView2 browser of an elevated program
// runs as the shell's user, never as the elevated token (docs/windows-behaviour.md).
#pragma once

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The string form of this process's user SID ("S-1-5-21-…"); POSIX: "uid:N".
// Empty when the token cannot be read.
std::string currentUserSid();

// The user of the desktop shell (the process that owns the shell window;
// failing that, the user signed in to this session). Nothing when there is
// no shell window (a service, session 0, a bare Wine), or its user cannot be
// had. POSIX: nothing.
std::optional<std::string> shellUserSid();

// The temporary folder of the user `sid` for an elevated program to write
// in: "AppData\Local\Temp" below the profile folder that HKEY_LOCAL_MACHINE's
// ProfileList names for that user (administrators only may change it), never
// the TEMP of the user's own environment, which the user may point anywhere.
// An error when the user has no profile listed, when a folder on the way
// below the profile is missing or a link (so the folder would not lie inside
// the profile), or when the folder is owned by anyone but that user, SYSTEM
// or Administrators. POSIX: always an error.
common::Result<std::string> userTemporaryFolder(std::string_view sid);

struct SessionFacts {
    bool localSystem = false;          // this process runs as LocalSystem (S-1-5-18)
    std::uint32_t sessionId = 1;       // Terminal Services session; 0 has no interactive desktop
    bool visibleWindowStation = true;  // the window station is WinSta0 on a screen (WSF_VISIBLE)
};

// This process's session as the system reports it; POSIX: an ordinary
// interactive session.
SessionFacts sessionFacts();

}  // namespace os
