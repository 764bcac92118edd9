// The Win32 side of the privilege test and the elevated relaunch.
#include "os/security/elevation.h"

#include "common/text.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <string>

namespace os {

namespace {

// Written out: the test is defined by this number, whatever a header calls it.
constexpr REGSAM keyWriteAccess = 0x20006;  // KEY_WRITE: READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY

using ShellExecuteWFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

}  // namespace

bool machineSoftwareKeyWritable() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, keyWriteAccess, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool tokenElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &returned)) return false;
    return elevation.TokenIsElevated != 0;
}

common::Result<std::string> ownExecutablePath() {
    // Paths may exceed MAX_PATH; grow until the name fits (a full buffer means truncated).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            const auto code = static_cast<std::uint32_t>(GetLastError());
            return common::Error{"GetModuleFileNameW: " + systemMessage(code), code};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return common::toUtf8(buffer);
        }
        if (buffer.size() >= 32768) {
            return common::Error{"GetModuleFileNameW: " + systemMessage(ERROR_INSUFFICIENT_BUFFER),
                                 ERROR_INSUFFICIENT_BUFFER};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::intptr_t launchElevated(std::string_view program, std::string_view parameters) {
    const SystemModule shell32(L"shell32.dll");
    const auto shellExecute = shell32.function<ShellExecuteWFunction>("ShellExecuteW");
    if (shellExecute == nullptr) return 0;
    const std::wstring file = common::toUtf16(program);
    const std::wstring arguments = common::toUtf16(parameters);
    const HINSTANCE answer = shellExecute(nullptr, L"runas", file.c_str(), arguments.empty() ? nullptr : arguments.c_str(),
                                          nullptr, SW_SHOWNORMAL);
    // Not a real module handle: an integer kept in a handle type for compatibility.
    return reinterpret_cast<std::intptr_t>(answer);
}

}  // namespace os
