// Locating and loading the installed WebView2 Runtime: one registry value,
// one DLL by full path, one export.
#include "os/webview2_runtime.h"

#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files.h"
#include "os/handle_win32.h"

#include <utility>

namespace os::webview2 {

namespace {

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

// The folder named under `hive`, when it is a full path.
common::Result<std::string> runtimeFolderIn(HKEY hive, const char* hiveName) {
    common::Result<std::wstring> folder = readFolderValue(hive, hiveName);
    if (!folder) {
        return folder.error();
    }
    std::string path = common::toUtf8(folder.value());
    if (!isFullPath(path)) {
        return common::Error{"WebView2 Runtime folder is not a full path: " + path};
    }
    return path;
}

// The runtime's web-view DLL in `folder`, loaded, and its environment factory.
common::Result<InstalledRuntime> loadRuntimeFrom(const std::string& folder) {
    const std::string dll = common::joinPath({folder, runtimeDllSubpath});
    // By full path; the DLL's own imports are looked up in its folder and in
    // System32 only, never beside the setup program or in the current folder.
    HMODULE module = LoadLibraryExW(common::toUtf16(dll).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        DWORD code = GetLastError();
        return common::Error{"load " + dll + ": " + systemMessage(code), code};
    }
    FARPROC found = GetProcAddress(module, createEnvironmentExport);
    if (found == nullptr) {
        DWORD code = GetLastError();
        FreeLibrary(module);
        return common::Error{"find " + std::string(createEnvironmentExport) + " in " + dll + ": " + systemMessage(code),
                             code};
    }
    // Deliberately never freed (see the header): the module handle is dropped here.
    return InstalledRuntime{reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(found))};
}

}  // namespace

common::Result<InstalledRuntime> loadInstalledRuntime() {
    // A machine-wide runtime whose folder or DLL is broken must not hide a
    // working per-user one: each candidate is tried until one loads.
    const struct {
        HKEY hive;
        const char* name;
    } candidates[] = {{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}};
    std::string failures;
    std::uint32_t lastCode = 0;
    for (const auto& candidate : candidates) {
        common::Result<InstalledRuntime> runtime = [&]() -> common::Result<InstalledRuntime> {
            common::Result<std::string> folder = runtimeFolderIn(candidate.hive, candidate.name);
            if (!folder) return folder.error();
            auto loaded = loadRuntimeFrom(folder.value());
            if (loaded) {
                // The version folder's name is the runtime's version.
                const std::string& path = folder.value();
                const std::size_t last = path.find_last_of("\\/");
                common::logLine(std::string("WebView2 Runtime of ") + candidate.name + ": " + path + ", version " +
                                (last == std::string::npos ? path : path.substr(last + 1)));
            }
            return loaded;
        }();
        if (runtime) return runtime;
        common::logLine(std::string("WebView2 Runtime of ") + candidate.name + " not usable: " + runtime.error().text);
        failures += (failures.empty() ? "" : "; ") + runtime.error().text;
        lastCode = runtime.error().code;
    }
    return common::Error{failures, lastCode};
}

}  // namespace os::webview2
