// The access lists that the Windows-side tests hand over beside their files,
// since Wine keeps none: the SDDL text of "<path>" in the file "<path>.sddl".
// Shared by the test builds of the setup program (sddl_beside_files.cpp) and
// the stand-in WebView2 runtime, which decides with them what the browser may do.
#pragma once

#include "common/text.h"

#include <windows.h>

#include <optional>
#include <string>

namespace stand_in {

inline std::wstring sidecarPath(const std::string& path) { return common::toUtf16(path) + L".sddl"; }

// Replaces the access list handed over for `path`; best effort. Written
// aside and renamed into place, so that a test program reading it meanwhile
// (the stand-in runtime is shared by test programs that run side by side)
// sees the old list or the new one, never half of one.
inline void writeSidecarSecurity(const std::string& path, const std::wstring& sddl) {
    const std::string text = common::toUtf8(sddl);
    const std::wstring aside = sidecarPath(path) + L"." + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExW(aside.c_str(), sidecarPath(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(aside.c_str());
    }
}

// The access list handed over for `path`, or nothing when none was.
inline std::optional<std::wstring> readSidecarSecurity(const std::string& path) {
    HANDLE file = CreateFileW(sidecarPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text(64 * 1024, '\0');
    DWORD read = 0;
    const BOOL ok = ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    text.resize(read);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return common::toUtf16(text);
}

}  // namespace stand_in
