// The Windows side of the wizard journeys (wizard/journey_test): what the
// tests on the Linux side cannot do from outside the Wine prefix. Each
// command prints one JSON line (ASCII) on standard output and ends with 0,
// or with 2 and a message on standard error when it could not do its work.
//
//   run WORK TEMP PROGRAM     runs PROGRAM in the folder WORK with TMP and
//                             TEMP set to TEMP (made when missing), waits for
//                             it, reads and answers (OK) an error box it
//                             shows: {"exitCode":N,"box":[texts] or null}
//   uninstall-entry           the values of the uninstall key in both hives:
//                             {"HKEY_LOCAL_MACHINE":{name:value} or null, ...}
//                             (strings as strings, DWORDs as numbers)
//   forget-installation       deletes the uninstall key in both hives: {}
//   plant-uninstall-entry FOLDER VERSION
//                             an earlier version's entry under
//                             HKEY_LOCAL_MACHINE: {}
//   register-runtime FOLDER   registers FOLDER as the installed WebView2
//                             Runtime for the machine, as its installer does: {}
//   processes                 the file names of the programs running in the
//                             prefix: {"names":[...]}
#include "common/text.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"
#include "wizard/stand_ins/setup_observer.h"

#include <nlohmann/json.hpp>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr const wchar_t* uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TirvalenLab";
constexpr DWORD boxLookEveryMs = 250;

std::string utf8(std::wstring_view text) { return common::toUtf8(text); }

void print(const json& value) {
    const std::string line = value.dump(-1, ' ', true) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int fail(const std::string& what, DWORD code) {
    const std::string line = "journey helper: " + what + " (" + std::to_string(code) + ")\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return 2;
}

int run(const std::wstring& work, const std::wstring& temp, const std::wstring& program) {
    if (common::Status made = os::createFolders(utf8(temp)); !made) return fail(made.error().text, made.error().code);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, work.c_str(),
                        &startup, &started)) {
        return fail("cannot start " + utf8(program), GetLastError());
    }
    const os::UniqueHandle process(started.hProcess);
    const os::UniqueHandle thread(started.hThread);
    json box = nullptr;
    while (WaitForSingleObject(process.get(), boxLookEveryMs) == WAIT_TIMEOUT) {
        HWND found = stand_in::findSetupErrorBox();
        if (found != nullptr && IsWindowVisible(found)) {
            box = stand_in::errorBoxTexts(found);
            PostMessageW(found, WM_COMMAND, IDOK, 0);
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    print({{"exitCode", exitCode}, {"box", box}});
    return 0;
}

json keyValues(HKEY hive) {
    os::UniqueRegistryKey key;
    if (RegOpenKeyExW(hive, uninstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
        return nullptr;
    }
    json values = json::object();
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        BYTE data[8192];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            text.resize(wcsnlen(text.c_str(), text.size()));
            values[utf8(name)] = utf8(text);
        } else if (type == REG_DWORD && size == 4) {
            values[utf8(name)] = *reinterpret_cast<const DWORD*>(data);
        } else {
            values[utf8(name)] = "(type " + std::to_string(type) + ")";
        }
    }
    return values;
}

int uninstallEntry() {
    print({{"HKEY_LOCAL_MACHINE", keyValues(HKEY_LOCAL_MACHINE)}, {"HKEY_CURRENT_USER", keyValues(HKEY_CURRENT_USER)}});
    return 0;
}

int forgetInstallation() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const LSTATUS status = RegDeleteKeyExW(hive, uninstallKey, KEY_WOW64_64KEY, 0);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return fail("delete the uninstall key", status);
    }
    print(json::object());
    return 0;
}

bool setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int createKey(HKEY hive, const wchar_t* path, REGSAM view, os::UniqueRegistryKey& key) {
    const LSTATUS status = RegCreateKeyExW(hive, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.put(), nullptr);
    return status == ERROR_SUCCESS ? 0 : fail("create " + utf8(path), status);
}

int plantUninstallEntry(const std::wstring& folder, const std::wstring& version) {
    os::UniqueRegistryKey key;
    if (int failed = createKey(HKEY_LOCAL_MACHINE, uninstallKey, KEY_WOW64_64KEY, key)) return failed;
    const bool written = setText(key.get(), L"DisplayName", L"Tirvalen Lab") &&
                         setText(key.get(), L"DisplayVersion", version) &&
                         setText(key.get(), L"InstallLocation", folder) &&
                         setText(key.get(), L"UninstallString", L"\"" + folder + L"\\Uninstall.exe\"");
    if (!written) return fail("write the earlier uninstall entry", GetLastError());
    print(json::object());
    return 0;
}

int registerRuntime(const std::wstring& folder) {
    const LSTATUS status = stand_in::registerWebViewRuntime(HKEY_LOCAL_MACHINE, utf8(folder));
    if (status != ERROR_SUCCESS) return fail("register the runtime", status);
    print(json::object());
    return 0;
}

int processes() {
    const os::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return fail("list the processes", GetLastError());
    json names = json::array();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        names.push_back(utf8(entry.szExeFile));
    }
    print({{"names", names}});
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    const std::wstring command = args.empty() ? L"" : args[0];
    if (command == L"run" && args.size() == 4) return run(args[1], args[2], args[3]);
    if (command == L"uninstall-entry" && args.size() == 1) return uninstallEntry();
    if (command == L"forget-installation" && args.size() == 1) return forgetInstallation();
    if (command == L"plant-uninstall-entry" && args.size() == 3) return plantUninstallEntry(args[1], args[2]);
    if (command == L"register-runtime" && args.size() == 2) return registerRuntime(args[1]);
    if (command == L"processes" && args.size() == 1) return processes();
    return fail("usage: run WORK TEMP PROGRAM | uninstall-entry | forget-installation | "
                "plant-uninstall-entry FOLDER VERSION | register-runtime FOLDER | processes",
                0);
}
