// Finding the installed (Evergreen) WebView2 Runtime without Microsoft's
// loader DLL, which a one-file setup program cannot carry. Windows side of
// the OS layer only.
#pragma once

#include "common/result.h"
#include "os/webview2_com.h"

#include <string>

namespace os::webview2 {

// The stable runtime's client id under EdgeUpdate.
inline constexpr const wchar_t* runtimeClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The value holding the full path of the installed version's folder.
inline constexpr const wchar_t* runtimeFolderValue = L"EBWebView";
// The web-view DLL below that folder.
inline constexpr const char* runtimeDllSubpath = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The installed runtime, ready to make environments.
struct InstalledRuntime {
    CreateEnvironmentFunction createEnvironment = nullptr;
};

// Finds the runtime and loads its web-view DLL by its full path (its own
// dependencies are looked up beside it and in System32, never beside the
// setup program) and returns its environment factory. The runtime's version
// folder is the string value "EBWebView" of the client state key in the
// 32-bit registry view, under HKEY_LOCAL_MACHINE (machine-wide installation),
// then HKEY_CURRENT_USER (per-user); only a full path (drive or share) counts,
// a relative one would be read against the current folder. Each candidate is
// tried in that order until one loads; the error names why each failed. The DLL stays loaded for the life of the process: the
// runtime's threads and objects may outlive the window. Any missing piece (key,
// value, file, export) is an error, never a crash.
common::Result<InstalledRuntime> loadInstalledRuntime();

}  // namespace os::webview2
