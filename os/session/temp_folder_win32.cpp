// GetTempPath2W is looked up at run time: older Windows 10 builds lack it.
#include "os/session/temp_folder.h"

#include "common/text.h"

#include <windows.h>

namespace os {

namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPathFunction tempPathFunction() {
    // kernel32 is mapped into every process; no library is loaded here.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    if (found != nullptr) {
        return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(found));
    }
    return &GetTempPathW;
}

}  // namespace

std::string temporaryFolder() {
    GetTempPathFunction getTempPath = tempPathFunction();
    // The documented maximum is MAX_PATH + 1 characters; the loop covers a
    // longer answer all the same.
    std::wstring buffer(MAX_PATH + 2, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = getTempPath(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return common::toUtf8(buffer);
        }
        buffer.assign(length + 1, L'\0');
    }
    return {};
}

}  // namespace os
