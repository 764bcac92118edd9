// Stands in for the running application and its helpers: waits until it is
// ended. With TIRVALEN_SLEEPER_CHILD set it first starts that program (as
// the launcher starts its PHP server), the variable cleared for the child.
#include <windows.h>

#include <string>

int wmain() {
    std::wstring child(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"TIRVALEN_SLEEPER_CHILD", child.data(), static_cast<DWORD>(child.size()));
    if (length > 0 && length < child.size()) {
        child.resize(length);
        SetEnvironmentVariableW(L"TIRVALEN_SLEEPER_CHILD", nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(child.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            return 2;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    Sleep(INFINITE);
    return 0;
}
