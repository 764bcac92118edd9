// Finding the installed (Evergreen) WebView2 Runtime without Microsoft's
// loader DLL, which a one-file setup program cannot carry, and loading it
// into the elevated setup program only from files that no user can change.
// Windows side of the OS layer only.
#pragma once

#include "common/result.h"
#include "webview/webview2_com.h"

#include <functional>
#include <optional>
#include <string>

namespace webview {

// The stable runtime's client id under EdgeUpdate: the documented
// registration (Clients, values pv and location) and the updater's state
// (ClientState, values EBWebView and pv), both in the 32-bit view.
inline constexpr const wchar_t* runtimeClientsKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* runtimeClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The ClientState value holding the full path of the installed version's folder.
inline constexpr const wchar_t* runtimeFolderValue = L"EBWebView";

// A runtime candidate loaded, ready to make environments.
struct InstalledRuntime {
    CreateEnvironmentFunction createEnvironment = nullptr;
    std::string folder;  // its version folder
};

// Why no runtime served: every candidate's reason (and the per-user
// refusal), and whether a per-user runtime is registered, which the user is
// then told to install for all users instead.
struct NoUsableRuntime {
    common::Error error;
    bool perUserRuntimeRegistered = false;
};

// What the caller makes of a loaded candidate (its environment and web
// view). An error passes the search on to the next candidate.
using RuntimeUse = std::function<common::Status(const InstalledRuntime&)>;

// Finds the machine-wide runtime, checks its files and loads its web-view
// DLL by full path (its own dependencies are looked up beside it and in
// System32, never beside the setup program), and hands its environment
// factory to `use`. No one registration is reliable (the public reports show
// each missing or stale while the runtime works), so the version folders
// that the HKEY_LOCAL_MACHINE registrations name, then those present in the
// runtime's Application folder, are tried in the fixed order of
// runtimeCandidates (webview2_candidates.h); the first that passes the
// checks below, loads, and serves `use` is kept, and every one passed over is
// logged with the reason: a folder named for a version before
// oldestUsableRuntime before anything of it is loaded, one whose DLL loads
// but whose environment or web view fails (a stale folder whose DLL is still
// there) after `use` has failed. Only full paths (drive or share) count, a
// relative one would be read against the current folder; only four-number
// versions are joined to the Application folder.
//
// This process normally runs elevated, and it is signed: whatever it loads
// runs with administrator rights behind our name in the elevation prompt.
// Hence:
//   - A per-user runtime (the same values under HKEY_CURRENT_USER) is never
//     loaded: it lives in the user's profile, where any of the user's
//     processes can replace the DLL or the value. The runtime itself ignores
//     user-writable configuration in an elevated host for the same reason.
//     When one is registered, the log and the result say that it was not used.
//   - The Application folder (the version folder's parent), the version
//     folder, EBWebView, x64 and the DLL must be owned by SYSTEM,
//     Administrators or TrustedInstaller and grant nobody else a right to
//     change them (webview2_trust_win32.h): whoever may write the
//     Application folder could put another version folder in place of the
//     checked one once the hold ends. They are checked through handles
//     held, without write or delete sharing, until the DLL is loaded, and the
//     loaded module must be the file that was checked; a mismatch unloads it.
//
// Every failure (key, value, a file refused, load, export, `use`) names the
// object and the reason, never a crash; the failures are also logged. Empty
// when `use` succeeded. A DLL once loaded stays loaded for the life of the
// process, `use` failed or not: the runtime's threads and objects may
// outlive the window.
std::optional<NoUsableRuntime> useInstalledRuntime(const RuntimeUse& use);

}  // namespace webview
