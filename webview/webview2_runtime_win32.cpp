// Locating and loading the installed WebView2 Runtime: the machine-wide
// registrations read, the candidate folders tried in their fixed order
// (webview2_candidates.h), each one's files checked and held, one DLL by full
// path, one export.
#include "webview/webview2_runtime.h"

#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/session/known_folders.h"
#include "os/win/handle_win32.h"
#include "webview/webview2_candidates.h"
#include "webview/webview2_runtime_files_win32.h"

#include <optional>
#include <utility>
#include <vector>

namespace webview {

namespace {

constexpr const char* machineWideHive = "HKEY_LOCAL_MACHINE";
constexpr const char* perUserHive = "HKEY_CURRENT_USER";
constexpr const char* perUserRefusal = "a per-user runtime can be changed by the user's own processes";
constexpr const wchar_t* versionValue = L"pv";
constexpr const wchar_t* locationValue = L"location";

// The string value, or an error with the Windows error code. RegGetValueW
// with RRF_RT_REG_SZ refuses other types and adds a missing terminator.
common::Result<std::wstring> readStringValue(HKEY root, const char* hiveName, const wchar_t* keyPath,
                                             const wchar_t* valueName) {
    const std::string where = std::string(hiveName) + "\\" + common::toUtf8(std::wstring_view(keyPath));
    os::UniqueRegistryKey key;
    LSTATUS status = RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
    if (status != ERROR_SUCCESS) {
        return common::Error{"open " + where + ": " + os::systemMessage(static_cast<std::uint32_t>(status)),
                             static_cast<std::uint32_t>(status)};
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        status = RegGetValueW(key.get(), nullptr, valueName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) break;
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(key.get(), nullptr, valueName, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // the value grew in between
        if (status != ERROR_SUCCESS) break;
        text.resize(wcsnlen(text.c_str(), text.size()));
        return text;
    }
    return common::Error{"read " + where + "\\" + common::toUtf8(std::wstring_view(valueName)) + ": " +
                             os::systemMessage(static_cast<std::uint32_t>(status)),
                         static_cast<std::uint32_t>(status)};
}

// The value as UTF-8, or the empty text when it cannot be read.
std::string valueOrEmpty(HKEY root, const char* hiveName, const wchar_t* keyPath, const wchar_t* valueName) {
    common::Result<std::wstring> value = readStringValue(root, hiveName, keyPath, valueName);
    return value ? common::toUtf8(value.value()) : std::string();
}

// Every registration the runtime's installer and updater may have written,
// in the 32-bit view where they write it. Each is read on its own: the
// public reports show any of them missing or stale while the others are right.
RuntimeRegistrations readRegistrations(HKEY hive, const char* hiveName) {
    RuntimeRegistrations found;
    found.clientStateFolder = valueOrEmpty(hive, hiveName, runtimeClientStateKey, runtimeFolderValue);
    found.clientStateVersion = valueOrEmpty(hive, hiveName, runtimeClientStateKey, versionValue);
    found.clientsVersion = valueOrEmpty(hive, hiveName, runtimeClientsKey, versionValue);
    found.clientsLocation = valueOrEmpty(hive, hiveName, runtimeClientsKey, locationValue);
    return found;
}

bool anyRegistration(const RuntimeRegistrations& registrations) {
    return !registrations.clientStateFolder.empty() || !registrations.clientStateVersion.empty() ||
           !registrations.clientsVersion.empty() || !registrations.clientsLocation.empty();
}

std::string shown(const std::string& value) { return value.empty() ? "(none)" : "\"" + value + "\""; }

std::string describe(const RuntimeRegistrations& registrations) {
    return "ClientState EBWebView " + shown(registrations.clientStateFolder) + ", ClientState pv " +
           shown(registrations.clientStateVersion) + ", Clients pv " + shown(registrations.clientsVersion) +
           ", Clients location " + shown(registrations.clientsLocation);
}

// The names of the subfolders of the Application folder; a folder that
// cannot be listed (no runtime there) has none.
std::vector<std::string> subfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    common::Result<std::vector<os::FolderEntry>> entries = os::listFolder(folder);
    if (!entries) return names;
    for (const os::FolderEntry& entry : entries.value()) {
        if (entry.info.kind == os::EntryKind::folder) names.push_back(entry.name);
    }
    return names;
}

// The runtime's web-view DLL in `folder`, checked, loaded, and its
// environment factory.
common::Result<InstalledRuntime> loadRuntimeFrom(const std::string& folder) {
    // Held until the DLL is mapped: nobody can replace what was checked.
    common::Result<HeldRuntimeFiles> held = holdRuntimeFiles(folder);
    if (!held) return held.error();
    const std::string& dll = held.value().dllPath();
    // By full path; the DLL's own imports are looked up in its folder and in
    // System32 only, never beside the setup program or in the current folder.
    os::UniqueModule module(LoadLibraryExW(common::toUtf16(dll).c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module.get() == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"load " + dll + ": " + os::systemMessage(code), code};
    }
    // The loader looked the path up anew (or found a module of that name
    // loaded already): only the file that was checked may run.
    if (common::Status same = isLoadedFrom(module.get(), held.value().dll(), dll); !same) {
        return same.error();
    }
    FARPROC found = GetProcAddress(module.get(), createEnvironmentExport);
    if (found == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"find " + std::string(createEnvironmentExport) + " in " + dll + ": " + os::systemMessage(code),
                             code};
    }
    // Deliberately never freed (see the header).
    (void)module.release();
    return InstalledRuntime{reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(found)), folder};
}

// Why a candidate is passed over before anything of it is loaded; empty
// when it may be tried.
std::string tooOld(const RuntimeCandidate& candidate) {
    const std::optional<RuntimeVersion> version = folderVersion(candidate.folder);
    if (!version || *version >= oldestUsableRuntime) return {};
    return "version " + versionText(*version) + " is older than " + versionText(oldestUsableRuntime) +
           ", the first whose WebView2 interfaces this program calls";
}

// Loads `candidate` and hands it to `use`; the first failure.
common::Status tryCandidate(const RuntimeCandidate& candidate, const RuntimeUse& use) {
    if (std::string old = tooOld(candidate); !old.empty()) return common::Error{old};
    common::Result<InstalledRuntime> loaded = loadRuntimeFrom(candidate.folder);
    if (!loaded) return loaded.error();
    // The version folder's name is the runtime's version.
    const std::size_t last = candidate.folder.find_last_of('\\');
    common::logLine(std::string("WebView2 Runtime of ") + machineWideHive + ": " + candidate.folder + ", version " +
                    candidate.folder.substr(last + 1) + ", found through " + candidate.source);
    return use(loaded.value());
}

// The first candidate that passes the checks, loads and serves `use`; every
// one passed over is logged with the reason. The error holds all the reasons.
common::Status useMachineWideRuntime(const RuntimeUse& use) {
    const RuntimeRegistrations registrations = readRegistrations(HKEY_LOCAL_MACHINE, machineWideHive);
    const std::string application =
        runtimeApplicationFolder(registrations, os::knownFolder(os::KnownFolder::programFilesX86));
    common::logLine(std::string("WebView2 Runtime of ") + machineWideHive + ": " +
                    describe(registrations) + "; Application folder " + application);
    const std::vector<RuntimeCandidate> candidates =
        runtimeCandidates(registrations, application, subfolderNames(application));
    std::string reasons;
    std::uint32_t lastCode = 0;
    for (const RuntimeCandidate& candidate : candidates) {
        common::Status used = tryCandidate(candidate, use);
        if (used) return used;
        common::logLine("WebView2 Runtime candidate " + candidate.folder + " (" + candidate.source +
                        ") passed over: " + used.error().text);
        reasons += (reasons.empty() ? "" : "; ") + used.error().text;
        lastCode = used.error().code;
    }
    if (candidates.empty()) {
        return common::Error{"no runtime registered, and no version folder in " + application};
    }
    return common::Error{reasons, lastCode};
}

// The refusal of a per-user runtime, logged, when one is registered.
std::optional<std::string> refusePerUserRuntime() {
    const RuntimeRegistrations registrations = readRegistrations(HKEY_CURRENT_USER, perUserHive);
    if (!anyRegistration(registrations)) return std::nullopt;
    const std::string refusal = std::string("WebView2 Runtime of ") + perUserHive + " not used: " + perUserRefusal +
                                ": " + describe(registrations);
    common::logLine(refusal);
    return refusal;
}

}  // namespace

std::optional<NoUsableRuntime> useInstalledRuntime(const RuntimeUse& use) {
    common::Status used = useMachineWideRuntime(use);
    if (used) return std::nullopt;
    common::logLine(std::string("WebView2 Runtime of ") + machineWideHive + " not usable: " + used.error().text);
    // Named so that the log and the error say why a runtime that may well
    // work for the user was passed over.
    NoUsableRuntime none{used.error(), false};
    if (std::optional<std::string> refusal = refusePerUserRuntime()) {
        none.error.text += "; " + *refusal;
        none.perUserRuntimeRegistered = true;
    }
    return none;
}

}  // namespace webview
