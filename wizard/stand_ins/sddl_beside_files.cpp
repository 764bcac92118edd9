// Linked into the test builds of the setup program only: the file-security
// seam (os/file_security_seam.h) keeps each access list as SDDL text in a
// file beside its object, "<path>.sddl", where the tests and the stand-in
// WebView2 runtime read and write it. Wine itself would forget it.
#include "common/text.h"
#include "os/file_security_seam.h"

#include <windows.h>

#include <optional>
#include <string>

namespace {

std::wstring sidecarPath(const std::string& path) { return common::toUtf16(path) + L".sddl"; }

void writeSidecar(const std::string& path, const std::wstring& sddl) {
    const std::string text = common::toUtf8(sddl);
    HANDLE file = CreateFileW(sidecarPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::optional<std::wstring> readSidecar(const std::string& path) {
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

const bool installed = [] {
    os::setFileSecuritySeamForTesting({writeSidecar, readSidecar});
    return true;
}();

}  // namespace
