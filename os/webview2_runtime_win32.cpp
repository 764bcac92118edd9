// Locating and loading the installed WebView2 Runtime: the machine-wide
// registration's one registry value, its files checked and held, one DLL by
// full path, one export.
#include "os/webview2_runtime.h"

#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files.h"
#include "os/handle_win32.h"
#include "os/webview2_runtime_files_win32.h"

#include <optional>
#include <utility>

namespace os::webview2 {

namespace {

constexpr const char* machineWideHive = "HKEY_LOCAL_MACHINE";
constexpr const char* perUserHive = "HKEY_CURRENT_USER";
constexpr const char* perUserRefusal = "a per-user runtime can be changed by the user's own processes";

// The string value, or an error with the Windows error code. RegGetValueW
// with RRF_RT_REG_SZ refuses other types and adds a missing terminator.
common::Result<std::wstring> readFolderValue(HKEY root, const char* hiveName) {
    const std::string where = std::string(hiveName) + "\\" + common::toUtf8(std::wstring_view(runtimeClientStateKey));
    UniqueRegistryKey key;
    LSTATUS status = RegOpenKeyExW(root, runtimeClientStateKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
    if (status != ERROR_SUCCESS) {
        return common::Error{"open " + where + ": " + systemMessage(static_cast<std::uint32_t>(status)),
                             static_cast<std::uint32_t>(status)};
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        status = RegGetValueW(key.get(), nullptr, runtimeFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) break;
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(key.get(), nullptr, runtimeFolderValue, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // the value grew in between
        if (status != ERROR_SUCCESS) break;
        text.resize(wcsnlen(text.c_str(), text.size()));
        return text;
    }
    return common::Error{"read " + where + "\\EBWebView: " + systemMessage(static_cast<std::uint32_t>(status)),
                         static_cast<std::uint32_t>(status)};
}

bool isFullPath(std::string_view path) {
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

// The folder named under `hive`, when it is a full path, cleaned: the form
// in which its files are opened and named.
common::Result<std::string> runtimeFolderIn(HKEY hive, const char* hiveName) {
    common::Result<std::wstring> folder = readFolderValue(hive, hiveName);
    if (!folder) {
        return folder.error();
    }
    std::string path = common::toUtf8(folder.value());
    if (!isFullPath(path)) {
        return common::Error{"WebView2 Runtime folder is not a full path: " + path};
    }
    return common::cleanPath(path);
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
    UniqueModule module(LoadLibraryExW(common::toUtf16(dll).c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module.get() == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"load " + dll + ": " + systemMessage(code), code};
    }
    // The loader looked the path up anew (or found a module of that name
    // loaded already): only the file that was checked may run.
    if (common::Status same = isLoadedFrom(module.get(), held.value().dll(), dll); !same) {
        return same.error();
    }
    FARPROC found = GetProcAddress(module.get(), createEnvironmentExport);
    if (found == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"find " + std::string(createEnvironmentExport) + " in " + dll + ": " + systemMessage(code),
                             code};
    }
    // Deliberately never freed (see the header).
    (void)module.release();
    return InstalledRuntime{reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(found))};
}

common::Result<InstalledRuntime> loadMachineWideRuntime() {
    common::Result<std::string> folder = runtimeFolderIn(HKEY_LOCAL_MACHINE, machineWideHive);
    if (!folder) return folder.error();
    common::Result<InstalledRuntime> loaded = loadRuntimeFrom(folder.value());
    if (loaded) {
        // The version folder's name is the runtime's version.
        const std::string& path = folder.value();
        const std::size_t last = path.find_last_of('\\');
        common::logLine(std::string("WebView2 Runtime of ") + machineWideHive + ": " + path + ", version " +
                        (last == std::string::npos ? path : path.substr(last + 1)));
    }
    return loaded;
}

// The refusal of a per-user runtime, logged, when one is registered.
std::optional<std::string> refusePerUserRuntime() {
    common::Result<std::wstring> folder = readFolderValue(HKEY_CURRENT_USER, perUserHive);
    if (!folder) return std::nullopt;
    const std::string refusal = std::string("WebView2 Runtime of ") + perUserHive + " not used: " + perUserRefusal +
                                ": " + common::toUtf8(folder.value());
    common::logLine(refusal);
    return refusal;
}

}  // namespace

common::Result<InstalledRuntime> loadInstalledRuntime() {
    common::Result<InstalledRuntime> runtime = loadMachineWideRuntime();
    if (runtime) return runtime;
    common::logLine(std::string("WebView2 Runtime of ") + machineWideHive + " not usable: " + runtime.error().text);
    // Named so that the log and the error say why a runtime that may well
    // work for the user was passed over.
    std::string failures = runtime.error().text;
    if (std::optional<std::string> refusal = refusePerUserRuntime()) failures += "; " + *refusal;
    return common::Error{failures, runtime.error().code};
}

}  // namespace os::webview2
