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
#include <nlohmann/json.hpp>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr const wchar_t* uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TirvalenLab";
constexpr const wchar_t* runtimeKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The setup program's error box carries the product's name as its caption.
constexpr const wchar_t* boxCaption = L"Εγκατάσταση Tirvalen Lab";
constexpr DWORD boxLookEveryMs = 250;

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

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

// Owns one handle.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Owns one open registry key.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

void makeFolders(const std::wstring& folder) {
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(folder.c_str(), nullptr);
}

std::vector<std::string> childTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            wchar_t text[2048] = {};
            GetWindowTextW(child, text, 2048);
            reinterpret_cast<std::vector<std::string>*>(list)->push_back(utf8(text));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

int run(const std::wstring& work, const std::wstring& temp, const std::wstring& program) {
    makeFolders(temp);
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
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    json box = nullptr;
    while (WaitForSingleObject(process.get(), boxLookEveryMs) == WAIT_TIMEOUT) {
        HWND found = FindWindowW(L"#32770", boxCaption);
        if (found != nullptr && IsWindowVisible(found)) {
            box = childTexts(found);
            PostMessageW(found, WM_COMMAND, IDOK, 0);
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    print({{"exitCode", exitCode}, {"box", box}});
    return 0;
}

json keyValues(HKEY hive) {
    Key key;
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

int createKey(HKEY hive, const wchar_t* path, REGSAM view, Key& key) {
    const LSTATUS status = RegCreateKeyExW(hive, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.put(), nullptr);
    return status == ERROR_SUCCESS ? 0 : fail("create " + utf8(path), status);
}

int plantUninstallEntry(const std::wstring& folder, const std::wstring& version) {
    Key key;
    if (int failed = createKey(HKEY_LOCAL_MACHINE, uninstallKey, KEY_WOW64_64KEY, key)) return failed;
    const bool written = setText(key.get(), L"DisplayName", L"Tirvalen Lab") &&
                         setText(key.get(), L"DisplayVersion", version) &&
                         setText(key.get(), L"InstallLocation", folder) &&
                         setText(key.get(), L"UninstallString", L"\"" + folder + L"\\Uninstall.exe\"");
    if (!written) return fail("write the earlier uninstall entry", GetLastError());
    print(json::object());
    return 0;
}

// The runtime's installer writes to the 32-bit view of the registry.
int registerRuntime(const std::wstring& folder) {
    Key key;
    if (int failed = createKey(HKEY_LOCAL_MACHINE, runtimeKey, KEY_WOW64_32KEY, key)) return failed;
    if (!setText(key.get(), L"EBWebView", folder)) return fail("write the runtime folder", GetLastError());
    print(json::object());
    return 0;
}

int processes() {
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return fail("list the processes", GetLastError());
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
