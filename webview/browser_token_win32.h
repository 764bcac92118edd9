// Deciding file access the way Windows does, for the tests and the stand-in
// WebView2 runtime: Wine enforces no access lists on files, so they ask
// AccessCheck with the token the real process would have. Win32 side only.
#pragma once

#include "os/win/handle_win32.h"

#include <windows.h>

#include <string>

namespace webview {

// The token the WebView2 browser gets beside an elevated program: this
// process's token with the Administrators group deny-only and medium
// integrity (what User Account Control's filtered token has), as an
// impersonation token for AccessCheck. Empty on failure.
os::UniqueHandle makeDeElevatedToken();

// True when `token` is granted all of `access` (generic rights are mapped
// with the file mapping) by the descriptor `sddl`. A descriptor without a
// group gets SYSTEM as its group first: AccessCheck refuses one without, and
// the system fills it in from the creator's token at creation.
bool accessAllowed(HANDLE token, const std::wstring& sddl, ACCESS_MASK access);

}  // namespace webview
