// Which folders may hold the installed WebView2 Runtime, in the order they
// are tried, decided from what the machine-wide registrations say and what
// the runtime's Application folder holds. Pure: nothing here reads the
// registry or the disk (webview2_runtime_win32.cpp does, and then checks and
// loads each candidate in turn).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

// What the runtime's machine-wide registrations hold; an empty text where a
// value is missing (or not a string).
struct RuntimeRegistrations {
    std::string clientStateFolder;   // ClientState\{…}, EBWebView: a version folder's full path
    std::string clientStateVersion;  // ClientState\{…}, pv
    std::string clientsVersion;      // Clients\{…}, pv: the documented one
    std::string clientsLocation;     // Clients\{…}, location: the Application folder
};

// A runtime version: four numbers, as the version folders are named.
using RuntimeVersion = std::array<std::uint32_t, 4>;

// The version that `text` names: exactly four dot-separated decimal
// numbers; nothing for anything else (a name with a separator, "..", blanks
// or letters never becomes part of a path) and for "0.0.0.0", which the
// runtime's updater leaves behind while the runtime still works.
std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text);

// The oldest runtime that the WebView2 interfaces this program calls
// unconditionally (environment, controller, web view, settings, the event
// handlers and arguments: the release 1.0 set) work with. Runtimes before it
// carry the pre-release interfaces, whose tables differ: calling through
// ours would jump to the wrong methods. The interfaces asked for by
// QueryInterface on top (settings 3, process-failure arguments 2) are used
// only where present.
inline constexpr RuntimeVersion oldestUsableRuntime{86, 0, 616, 0};

// The version a version folder is named for (its last element); nothing
// when that is no version, as a folder that a registration names by its full
// path need not be.
std::optional<RuntimeVersion> folderVersion(std::string_view folder);

// "86.0.616.0".
std::string versionText(const RuntimeVersion& version);

// One folder to try, and which registration named it (for the log).
struct RuntimeCandidate {
    std::string source;
    std::string folder;  // the version folder, full and cleaned
};

// The runtime's Application folder: the Clients key's location when it is a
// full path, else Microsoft\EdgeWebView\Application below
// `programFilesX86` (the known folder, never an environment variable).
std::string runtimeApplicationFolder(const RuntimeRegistrations& registrations, std::string_view programFilesX86);

// The candidates in the order they are tried: the ClientState EBWebView
// folder (when a full path); the versions named by ClientState pv and by
// Clients pv, each below `applicationFolder`; then the version folders
// present in it (`namesInApplicationFolder`, the names of its subfolders),
// highest version first. A folder named twice is tried once, where it comes
// first.
std::vector<RuntimeCandidate> runtimeCandidates(const RuntimeRegistrations& registrations,
                                                std::string_view applicationFolder,
                                                const std::vector<std::string>& namesInApplicationFolder);

}  // namespace webview
