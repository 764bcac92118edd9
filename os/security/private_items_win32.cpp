// The Win32 side of private items. The access list is part of the creation
// call, so the item never exists with the folder's inherited rights; the
// folder is created and opened by one NtCreateFile call, so no other process
// can swap it (for a junction, say) between the two; and the handles are held
// without FILE_SHARE_WRITE (files) and FILE_SHARE_DELETE (both), so that
// nothing can rewrite, rename or replace the items while they are in use.
#include "os/security/private_items.h"

#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <string>

namespace os {

namespace {

// The log: owner the creator (a process without rights makes one too,
// before its relaunch), nothing inherited, full access (FA) for SYSTEM (SY)
// and Administrators (BA), readable (FR) by the Users group (BU).
constexpr const wchar_t* logSecurity = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

// NtCreateFile's values, from the Windows driver kit's documentation.
constexpr ULONG fileCreateDisposition = 2;       // FILE_CREATE: fail when the name exists
constexpr ULONG fileDirectoryFile = 0x1;         // FILE_DIRECTORY_FILE
constexpr ULONG fileSynchronousIo = 0x20;        // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG fileOpenReparsePoint = 0x200000; // FILE_OPEN_REPARSE_POINT
constexpr ULONG objCaseInsensitive = 0x40;       // OBJ_CASE_INSENSITIVE

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(LONG);

// The descriptor of the text form `text`, kept in `out`; `out` stays empty
// when the text cannot be converted (the reason is the thread's last error).
void securityFromText(const std::wstring& text, LocalMemory<PSECURITY_DESCRIPTOR>& out) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &made, nullptr)) {
        *out.put() = made;
    }
}

class Win32HeldItem final : public HeldItem {
public:
    explicit Win32HeldItem(UniqueHandle handle) : handle_(std::move(handle)) {}

private:
    UniqueHandle handle_;
};

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }

// The NT name of a full Win32 path: "\??\C:\..." or "\??\UNC\host\share\...".
std::wstring ntName(std::string_view path) {
    std::wstring wide = common::toUtf16(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (wide.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + wide.substr(2);
    return L"\\??\\" + wide;
}

// Hands the access list just set to the test builds, which keep it beside
// the item because Wine does not.
void reportApplied(std::string_view path, const std::wstring& sddl) {
    if (const auto& applied = fileSecuritySeam().applied) applied(std::string(path), sddl);
}

}  // namespace

common::Result<std::unique_ptr<HeldItem>> createPrivateFile(std::string_view path, std::span<const std::byte> content,
                                                            std::string_view browserUserSid) {
    const std::wstring sddl = common::toUtf16(browserItemSecurity(BrowserItem::page, browserUserSid));
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    securityFromText(sddl, security);
    if (security.get() == nullptr) return fileError("open", path, lastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // CREATE_NEW fails on anything at the path, a link included: the file
    // held is the one made here. Others may open it for reading only.
    UniqueHandle file(CreateFileW(common::toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fileError("open", path, lastError());
    while (!content.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
            return fileError("write", path, lastError());
        }
        content = content.subspan(written);
    }
    if (!FlushFileBuffers(file.get())) return fileError("write", path, lastError());
    reportApplied(path, sddl);
    return std::unique_ptr<HeldItem>(std::make_unique<Win32HeldItem>(std::move(file)));
}

common::Result<std::unique_ptr<HeldItem>> createPrivateFolder(std::string_view path, std::string_view browserUserSid) {
    const SystemModule ntdll(L"ntdll.dll");
    const auto ntCreateFile = ntdll.function<NtCreateFileFunction>("NtCreateFile");
    const auto statusToError = ntdll.function<StatusToErrorFunction>("RtlNtStatusToDosError");
    if (ntCreateFile == nullptr || statusToError == nullptr) return fileError("mkdir", path, ERROR_PROC_NOT_FOUND);
    const std::wstring sddl = common::toUtf16(browserItemSecurity(BrowserItem::dataFolder, browserUserSid));
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    securityFromText(sddl, security);
    if (security.get() == nullptr) return fileError("mkdir", path, lastError());

    std::wstring name = ntName(path);
    UNICODE_STRING objectName{};
    objectName.Buffer = name.data();
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES object{};
    object.Length = sizeof object;
    object.ObjectName = &objectName;
    object.Attributes = objCaseInsensitive;
    object.SecurityDescriptor = security.get();
    IO_STATUS_BLOCK status{};
    HANDLE raw = nullptr;
    // FILE_CREATE makes the folder or fails when the name exists in any form
    // (a folder, a file, a junction); the handle is the new folder's. Others
    // may read and write inside it but not delete or rename it.
    const LONG created = ntCreateFile(&raw, FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE, &object,
                                      &status, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      fileCreateDisposition,
                                      fileDirectoryFile | fileSynchronousIo | fileOpenReparsePoint, nullptr, 0);
    if (created < 0) return fileError("mkdir", path, statusToError(created));
    reportApplied(path, sddl);
    return std::unique_ptr<HeldItem>(std::make_unique<Win32HeldItem>(UniqueHandle(raw)));
}

namespace {

class Win32LogFile final : public AppendOnlyFile {
public:
    explicit Win32LogFile(UniqueHandle handle) : handle_(std::move(handle)) {}
    bool append(std::string_view text) noexcept override {
        while (!text.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
            if (!WriteFile(handle_.get(), text.data(), chunk, &written, nullptr) || written == 0) return false;
            text.remove_prefix(written);
        }
        return true;
    }

private:
    UniqueHandle handle_;
};

}  // namespace

common::Result<std::unique_ptr<AppendOnlyFile>> createPrivateLog(std::string_view path) {
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    securityFromText(std::wstring(logSecurity), security);
    if (security.get() == nullptr) return fileError("open", path, lastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // The creator's handle has the access it asks for, whatever the list says.
    UniqueHandle file(CreateFileW(common::toUtf16(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ,
                                  &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fileError("open", path, lastError());
    return std::unique_ptr<AppendOnlyFile>(std::make_unique<Win32LogFile>(std::move(file)));
}

bool alreadyExists(const common::Error& error) {
    return error.code == ERROR_ALREADY_EXISTS || error.code == ERROR_FILE_EXISTS;
}

}  // namespace os
