// The Win32 side of the file layer: UTF-16 at every call, one owner per
// handle. Any reparse point (symbolic link, junction) counts as a link: it is
// reported, removed and walked as itself, never entered. Work inside a folder
// goes through its handle: entries are opened relative to it with NtCreateFile
// (ntdll, looked up by name), listed through it and deleted through their own
// handles, so that no path is resolved twice.
#include "os/files/files.h"

#include "common/path.h"
#include "common/run_log.h"
#include "common/text.h"
#include "os/files/file_security_seam.h"
#include "os/files/files_platform.h"
#include "os/win/handle_win32.h"
#include "os/win/system_module_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace os {

namespace {

// Every share mode: looking at an entry must not get in anyone's way.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }

// "The object manager encountered a reparse point while retrieving an
// object": what a link met where none may be followed is reported as.
constexpr DWORD errorReparsePointEncountered = 4395;

// NtCreateFile's values, from the Windows driver kit's documentation.
constexpr ULONG fileOpen = 1;                     // FILE_OPEN
constexpr ULONG fileCreate = 2;                   // FILE_CREATE
constexpr ULONG fileOpenIf = 3;                   // FILE_OPEN_IF
constexpr ULONG fileOverwriteIf = 5;              // FILE_OVERWRITE_IF
constexpr ULONG fileDirectoryFile = 0x1;          // FILE_DIRECTORY_FILE
constexpr ULONG fileSynchronousIo = 0x20;         // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG fileNonDirectoryFile = 0x40;      // FILE_NON_DIRECTORY_FILE
constexpr ULONG fileOpenReparsePoint = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG objCaseInsensitive = 0x40;        // OBJ_CASE_INSENSITIVE
// OBJ_DONT_REPARSE: the object manager refuses to follow any reparse point
// while it parses the name. Windows 10 1709 and later; older systems reject
// the flag as an invalid parameter.
constexpr ULONG objDontReparse = 0x1000;
constexpr LONG statusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG statusReparsePointEncountered = static_cast<LONG>(0xC000050B);

// SetFileInformationByHandle's class for FILE_DISPOSITION_INFO_EX and its
// flags (Windows 10 1607 and later; 1809 for the read-only flag), from the
// Win32 documentation; the headers offer them only for newer targets.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD dispositionDelete = 0x1;          // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD dispositionPosixSemantics = 0x2;  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr DWORD dispositionIgnoreReadOnly = 0x10; // FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE

// A UNICODE_STRING counts its bytes in 16 bits.
constexpr std::size_t maxNameUnits = 32767;

// The owner of what TrustedInstaller (the servicing account) made.
constexpr const wchar_t* trustedInstallerSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(LONG);
using QueryDirectoryFunction = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                            BOOLEAN, PUNICODE_STRING, BOOLEAN);
constexpr ULONG fileIdBothDirectoryInformation = 37;  // FILE_INFORMATION_CLASS value

// ntdll's functions, looked up once; ntdll stays loaded in every process.
struct NtFunctions {
    NtFunctions()
        : ntdll(L"ntdll.dll"),
          createFile(ntdll.function<NtCreateFileFunction>("NtCreateFile")),
          statusToError(ntdll.function<StatusToErrorFunction>("RtlNtStatusToDosError")),
          queryDirectory(ntdll.function<QueryDirectoryFunction>("NtQueryDirectoryFile")) {}
    SystemModule ntdll;
    NtCreateFileFunction createFile;
    StatusToErrorFunction statusToError;
    QueryDirectoryFunction queryDirectory;
};

const NtFunctions& nt() {
    static const NtFunctions* const functions = new NtFunctions;  // never destroyed: used up to the process's end
    return *functions;
}

// OBJ_DONT_REPARSE while the system takes it; dropped for good at the first
// refusal (FILE_OPEN_REPARSE_POINT and the check of what was opened remain).
std::atomic<ULONG> dontReparse{objDontReparse};

HANDLE handleOf(const Folder& folder) { return reinterpret_cast<HANDLE>(folder.native()); }

// The path of the object the handle holds, as the system names it now: what
// the test builds are told, so that they see where a change really landed.
std::string finalPathOf(HANDLE handle, const std::string& fallback) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size()) return fallback;
    path.resize(length);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\" + path.substr(7);
    else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
    return common::toUtf8(path);
}

// False when the test builds' seam says that this thread would not be
// granted `access` to what the handle holds (Wine checks no access list on
// files); true otherwise, and always in the shipped program.
bool seamGrants(HANDLE handle, ACCESS_MASK access) {
    const auto& grants = fileSecuritySeam().grants;
    if (!grants) return true;
    return grants(finalPathOf(handle, {}), access).value_or(true);
}

ACCESS_MASK folderAccessMask(FolderAccess access) {
    ACCESS_MASK mask = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    if (access == FolderAccess::write) mask |= FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    if (access == FolderAccess::remove) mask |= DELETE | FILE_WRITE_ATTRIBUTES;
    if (access == FolderAccess::rights) mask |= WRITE_DAC | WRITE_OWNER;
    return mask;
}

// The entry `name` of `parent`, opened by NtCreateFile relative to the
// parent's handle; on failure the Win32 error code.
struct OpenedChild {
    UniqueHandle handle;
    DWORD error = ERROR_SUCCESS;
};

OpenedChild openChild(const Folder& parent, std::string_view name, ACCESS_MASK access, ULONG disposition,
                      ULONG options, ULONG share = shareAll) {
    const NtFunctions& functions = nt();
    if (functions.createFile == nullptr || functions.statusToError == nullptr || functions.queryDirectory == nullptr) {
        return {{}, ERROR_PROC_NOT_FOUND};
    }
    std::wstring wide = common::toUtf16(name);
    if (wide.size() > maxNameUnits) return {{}, ERROR_FILENAME_EXCED_RANGE};
    UNICODE_STRING objectName{};
    objectName.Buffer = wide.data();
    objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    for (;;) {
        const ULONG noReparse = dontReparse.load();
        OBJECT_ATTRIBUTES object{};
        object.Length = sizeof object;
        object.RootDirectory = handleOf(parent);
        object.ObjectName = &objectName;
        object.Attributes = objCaseInsensitive | noReparse;
        IO_STATUS_BLOCK status{};
        HANDLE raw = nullptr;
        const LONG result = functions.createFile(&raw, access, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                                 disposition, options | fileOpenReparsePoint | fileSynchronousIo,
                                                 nullptr, 0);
        if (result >= 0) return {UniqueHandle(raw), ERROR_SUCCESS};
        if (result == statusInvalidParameter && noReparse != 0) {
            dontReparse.store(0);
            continue;
        }
        if (result == statusReparsePointEncountered) return {{}, errorReparsePointEncountered};
        return {{}, functions.statusToError(result)};
    }
}

// What the folder's own listing says of its entry `name`, without opening
// the entry: a link shows as a link even where opening one would follow it
// (Wine follows a Unix symbolic link whatever FILE_OPEN_REPARSE_POINT says).
// The folder is opened anew through its handle for a search of that one
// name; on failure the Win32 error code (ERROR_FILE_NOT_FOUND when absent).
struct ListedEntry {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    DWORD error = ERROR_SUCCESS;
};

ListedEntry listedEntry(const Folder& parent, std::string_view name) {
    // Wildcards would make the name a pattern; no file is named with them.
    if (name.find_first_of("*?<>\"") != std::string_view::npos) return {0, 0, ERROR_INVALID_NAME};
    OpenedChild folder = openChild(parent, "", FILE_LIST_DIRECTORY | SYNCHRONIZE, fileOpen, fileDirectoryFile);
    if (folder.error != ERROR_SUCCESS) return {0, 0, folder.error};
    std::wstring wide = common::toUtf16(name);
    if (wide.size() > maxNameUnits) return {0, 0, ERROR_FILENAME_EXCED_RANGE};
    UNICODE_STRING pattern{};
    pattern.Buffer = wide.data();
    pattern.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    pattern.MaximumLength = pattern.Length;
    std::vector<LONGLONG> buffer(1024);  // one record with the longest name
    IO_STATUS_BLOCK status{};
    const LONG result = nt().queryDirectory(folder.handle.get(), nullptr, nullptr, nullptr, &status, buffer.data(),
                                            static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)),
                                            fileIdBothDirectoryInformation, TRUE, &pattern, TRUE);
    if (result < 0) {
        const DWORD error = nt().statusToError(result);
        return {0, 0, error == ERROR_NO_MORE_FILES ? DWORD{ERROR_FILE_NOT_FOUND} : error};
    }
    const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());
    return {record->FileAttributes, static_cast<std::uint64_t>(record->EndOfFile.QuadPart), ERROR_SUCCESS};
}

// The attributes (FILE_ATTRIBUTE_*) of what the handle holds; false when
// they cannot be read. Asked of the file alone: GetFileInformationByHandle
// would also ask the volume for its serial number, a round trip to the mount
// manager under Wine on every call.
bool attributesOf(HANDLE handle, DWORD& attributes) {
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof information)) return false;
    attributes = information.FileAttributes;
    return true;
}

// The attributes that make an existing file refuse to be overwritten.
constexpr DWORD protectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Clears those attributes of the file `name` of `parent`, through a handle
// on the file itself (never on what a link leads to). True when done.
// https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
// (CREATE_ALWAYS on a hidden or system file fails unless they are asked for)
bool clearAttributes(const Folder& parent, std::string_view name) {
    OpenedChild file =
        openChild(parent, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, fileOpen, fileNonDirectoryFile);
    if (file.error != ERROR_SUCCESS) return false;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file.handle.get(), FileBasicInfo, &basic, sizeof basic)) return false;
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    basic.FileAttributes &= ~protectingAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file.handle.get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// A folder opened relative to `parent`, refused when it is a link (the
// handle holds the link itself) or not a folder.
common::Result<Folder> openChildFolder(const Folder& parent, std::string_view name, ACCESS_MASK access,
                                       ULONG disposition, const char* operation) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError(operation, shown, ERROR_INVALID_NAME);
    const ListedEntry listed = listedEntry(parent, name);
    if (listed.error == ERROR_SUCCESS && (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fileError(operation, shown, errorReparsePointEncountered);
    }
    // Opened as itself: a link put here since the look above is caught below.
    OpenedChild child = openChild(parent, name, access, disposition, fileDirectoryFile);
    if ((child.error == ERROR_ACCESS_DENIED || child.error == ERROR_SHARING_VIOLATION) &&
        (access & (DELETE | WRITE_DAC))) {
        // No right to delete the folder itself (or change its rights), or
        // another process holds it without sharing deletion (its current
        // folder): its entries may still be reached and removed.
        child = openChild(parent, name, folderAccessMask(FolderAccess::read), disposition, fileDirectoryFile);
    }
    if (child.error != ERROR_SUCCESS) return fileError(operation, shown, child.error);
    DWORD attributes = 0;
    if (!attributesOf(child.handle.get(), attributes)) return fileError(operation, shown, lastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fileError(operation, shown, errorReparsePointEncountered);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fileError(operation, shown, ERROR_DIRECTORY);
    return Folder(reinterpret_cast<std::intptr_t>(child.handle.release()), shown);
}

// Deletes what the handle holds: with POSIX semantics where the system has
// them (the name goes at once, even while others hold the entry open), else
// the classic way (the name goes when the last handle closes). A read-only
// entry loses the attribute first.
bool deleteThrough(HANDLE handle) {
    FILE_DISPOSITION_INFO_EX posix{dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly};
    if (SetFileInformationByHandle(handle, fileDispositionInfoEx, &posix, sizeof posix)) return true;
    const DWORD posixError = GetLastError();
    if (posixError != ERROR_INVALID_PARAMETER && posixError != ERROR_INVALID_FUNCTION &&
        posixError != ERROR_NOT_SUPPORTED) {
        SetLastError(posixError);
        return false;
    }
    FILE_DISPOSITION_INFO classic{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) return true;
    const DWORD error = GetLastError();
    FILE_BASIC_INFO basic{};
    if (error != ERROR_ACCESS_DENIED ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(error);
        return false;
    }
    const DWORD original = basic.FileAttributes;
    basic.FileAttributes = original & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
        SetLastError(error);
        return false;
    }
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) return true;
    const DWORD retryError = GetLastError();
    basic.FileAttributes = original;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);  // best effort: put the attribute back
    SetLastError(retryError);
    return false;
}

bool isTrustedInstaller(PSID owner) {
    LocalMemory<PSID> trusted;
    if (!ConvertStringSidToSidW(trustedInstallerSid, trusted.put())) return false;
    return EqualSid(owner, trusted.get()) != FALSE;
}

bool isCurrentUser(PSID owner) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
    UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
    return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != FALSE;
}

std::uint64_t sizeOf(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

EntryInfo infoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {EntryKind::link, 0};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::folder, 0};
    return {EntryKind::file, sizeOf(sizeHigh, sizeLow)};
}

// Owns a FindFirstFileExW search.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (valid()) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

// Owns a mapped view.
class MappedView {
public:
    explicit MappedView(const void* address) : address_(address) {}
    ~MappedView() {
        if (address_ != nullptr) UnmapViewOfFile(address_);
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    MappedView(MappedView&& other) noexcept : address_(std::exchange(other.address_, nullptr)) {}
    const void* get() const { return address_; }

private:
    const void* address_;
};

class Win32OutputFile final : public OutputFile {
public:
    Win32OutputFile(std::string path, UniqueHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

    common::Status write(std::span<const std::byte> bytes) override {
        while (!bytes.empty()) {
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr)) {
                return fileError("write", path_, lastError());
            }
            bytes = bytes.subspan(written);
        }
        return {};
    }

    common::Status close() override {
        if (!handle_.close()) return fileError("close", path_, lastError());
        return {};
    }

private:
    std::string path_;
    UniqueHandle handle_;
};

common::Result<std::unique_ptr<OutputFile>> openOutput(std::string_view path, DWORD disposition) {
    UniqueHandle handle(CreateFileW(common::toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fileError("open", path, lastError());
    return std::unique_ptr<OutputFile>(std::make_unique<Win32OutputFile>(std::string(path), std::move(handle)));
}

class Win32MappedFile final : public MappedFile {
public:
    Win32MappedFile(MappedView view, std::size_t size) : view_(std::move(view)), size_(size) {}
    std::span<const std::byte> bytes() const override {
        return {static_cast<const std::byte*>(view_.get()), view_.get() != nullptr ? size_ : 0};
    }

private:
    MappedView view_;
    std::size_t size_;
};

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path without its last element and the separators before it; empty
// when nothing but the volume name would remain.
std::string_view parentOf(std::string_view path) {
    const std::size_t volume = common::volumeName(path).size();
    std::size_t end = path.size();
    while (end > volume && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    while (end > volume && path[end - 1] != '\\' && path[end - 1] != '/') --end;
    while (end > volume + 1 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    return end > volume ? path.substr(0, end) : std::string_view{};
}

}  // namespace

namespace detail {

bool isMissing(std::uint32_t code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::uint32_t linkRefusedCode() { return errorReparsePointEncountered; }
std::uint32_t tooDeepCode() { return ERROR_FILENAME_EXCED_RANGE; }
std::uint32_t invalidNameCode() { return ERROR_INVALID_NAME; }

common::Result<Folder> openByPath(std::string_view path, FolderAccess access) {
    UniqueHandle handle(CreateFileW(common::toUtf16(path).c_str(), folderAccessMask(access), shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.valid() && access != FolderAccess::read && !seamGrants(handle.get(), folderAccessMask(access))) {
        handle = UniqueHandle();
        SetLastError(ERROR_ACCESS_DENIED);
    }
    if (!handle.valid() && access != FolderAccess::read &&
        (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION)) {
        handle = UniqueHandle(CreateFileW(common::toUtf16(path).c_str(), folderAccessMask(FolderAccess::read),
                                          shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    if (!handle.valid()) return fileError("open", path, lastError());
    DWORD attributes = 0;
    if (!attributesOf(handle.get(), attributes)) return fileError("open", path, lastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fileError("open", path, ERROR_DIRECTORY);
    return Folder(reinterpret_cast<std::intptr_t>(handle.release()), std::string(path));
}

WalkStart walkStartOf(std::string_view path) {
    const std::string_view volume = common::volumeName(path);
    std::string_view rest = path.substr(volume.size());
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
        return {std::string(volume) + "\\", rest};
    }
    // A relative path starts in the current folder (of its drive, for "C:x").
    return {std::string(volume) + ".", rest};
}

common::Status removeEntryIn(const Folder& parent, std::string_view name) {
    const std::string shown = childPath(parent.path(), name);
    if (!validName(name)) return fileError("remove", shown, ERROR_INVALID_NAME);
    const ListedEntry listed = listedEntry(parent, name);
    if (listed.error != ERROR_SUCCESS) return fileError("remove", shown, listed.error);
    OpenedChild child = openChild(parent, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                  fileOpen, 0);
    if (child.error == ERROR_ACCESS_DENIED) {
        child = openChild(parent, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, fileOpen, 0);
    }
    if (child.error != ERROR_SUCCESS) return fileError("remove", shown, child.error);
    // A link must be opened as itself. Wine opens what a Unix symbolic link
    // leads to whatever FILE_OPEN_REPARSE_POINT says: never delete that.
    DWORD attributes = 0;
    if (!attributesOf(child.handle.get(), attributes)) return fileError("remove", shown, lastError());
    if ((listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fileError("remove", shown, errorReparsePointEncountered);
    }
    if (!deleteThrough(child.handle.get())) return fileError("remove", shown, lastError());
    return {};
}

namespace {

// The access list of what the handle holds as SDDL text ("D:..."), or empty
// when it cannot be read.
std::string daclOf(HANDLE handle) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD read =
        GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &raw);
    if (read != ERROR_SUCCESS) {
        SetLastError(read);
        return {};
    }
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    *descriptor.put() = raw;
    LocalMemory<wchar_t*> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              text.put(), nullptr)) {
        return {};
    }
    return common::toUtf8(text.get());
}

// Writes the parts `information` names of the descriptor `sddl` through the
// handle and tells the test builds the descriptor the object now has
// (`reported`, when it differs from what was written). The kernel's
// per-object call changes this object only: unlike SetSecurityInfo it does
// not carry inheritable entries down to the items below by their paths,
// which the walk does itself, through handles.
// https://learn.microsoft.com/windows/win32/api/securitybaseapi/nf-securitybaseapi-setkernelobjectsecurity
common::Status writeDescriptor(HANDLE handle, const std::string& shown, SECURITY_INFORMATION information,
                               const std::string& sddl, const std::string& reported = {}) {
    const std::wstring wide = common::toUtf16(sddl);
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr)) {
        return fileError("setacl", shown, lastError());
    }
    if (!SetKernelObjectSecurity(handle, information, descriptor.get())) return fileError("setacl", shown, lastError());
    if (const auto& applied = fileSecuritySeam().applied) {
        applied(finalPathOf(handle, shown), reported.empty() ? wide : common::toUtf16(reported));
    }
    return {};
}

// SeTakeOwnershipPrivilege enabled on this thread only, while the object
// lives: the thread impersonates a copy of the process's token with the
// privilege enabled, and stops impersonating when the object goes, so the
// process's own token never holds it enabled. A token without the
// privilege (a standard user's) leaves it off.
// https://learn.microsoft.com/windows/win32/secauthz/enabling-and-disabling-privileges-in-c--
class TakeOwnershipPrivilege {
public:
    TakeOwnershipPrivilege() {
        if (!ImpersonateSelf(SecurityImpersonation)) return;
        impersonating_ = true;
        HANDLE raw = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &raw)) return;
        const UniqueHandle token(raw);
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.Privileges[0].Luid)) return;
        // Succeeds without enabling anything when the token lacks the privilege.
        enabled_ = AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS;
    }
    ~TakeOwnershipPrivilege() {
        if (impersonating_) RevertToSelf();
    }
    TakeOwnershipPrivilege(const TakeOwnershipPrivilege&) = delete;
    TakeOwnershipPrivilege& operator=(const TakeOwnershipPrivilege&) = delete;
    bool enabled() const { return enabled_; }

private:
    bool impersonating_ = false;
    bool enabled_ = false;
};

// The object the handle holds, opened again for `access` (the grant is
// decided now, with this thread's token), or an error.
common::Result<UniqueHandle> reopenFor(HANDLE handle, ACCESS_MASK access, const std::string& shown,
                                       const char* operation) {
    UniqueHandle reopened(ReOpenFile(handle, access, shareAll, FILE_FLAG_BACKUP_SEMANTICS));
    if (!reopened.valid()) return fileError(operation, shown, lastError());
    if (!seamGrants(reopened.get(), access)) return fileError(operation, shown, ERROR_ACCESS_DENIED);
    return reopened;
}

// The descriptor text the object has once its owner is Administrators: the
// test builds' stored list with the new owner, for the seam's report.
std::string withAdministratorsOwner(HANDLE handle, const std::string& shown) {
    std::string dacl;
    if (const auto& stored = fileSecuritySeam().stored) {
        if (const auto text = stored(finalPathOf(handle, shown))) {
            const std::string whole = common::toUtf8(*text);
            const std::size_t at = whole.find("D:");
            if (at != std::string::npos) dacl = whole.substr(at);
        }
    }
    return "O:BAG:SY" + dacl;
}

// The installed folder's own descriptor, when its handle may not write it
// (a folder someone else made, whose list refuses Administrators): its owner
// becomes Administrators through SeTakeOwnershipPrivilege, which grants
// WRITE_OWNER whatever the list says and is enabled for that one change;
// the owner may always rewrite the list, so the list follows through a
// handle opened as owner.
// https://learn.microsoft.com/windows/win32/secauthz/ownership-of-objects
// https://learn.microsoft.com/windows/security/threat-protection/security-policy-settings/take-ownership-of-files-or-other-objects
common::Status takeOwnershipAndSecure(HANDLE handle, const std::string& shown) {
    const std::string installed = installedFolderSecurity();
    {
        TakeOwnershipPrivilege privilege;
        if (!privilege.enabled()) return fileError("takeown", shown, ERROR_PRIVILEGE_NOT_HELD);
        auto owning = reopenFor(handle, WRITE_OWNER, shown, "takeown");
        if (!owning) return owning.error();
        if (common::Status owned = writeDescriptor(owning.value().get(), shown,
                                                   OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, installed,
                                                   withAdministratorsOwner(handle, shown));
            !owned) {
            return owned;
        }
    }
    common::logLine("took ownership of " + shown + " for Administrators (SeTakeOwnershipPrivilege)");
    auto listing = reopenFor(handle, READ_CONTROL | WRITE_DAC, shown, "setacl");
    if (!listing) return listing.error();
    return writeDescriptor(listing.value().get(), shown, DACL_SECURITY_INFORMATION, installed);
}

// Writes the descriptor for `change` at `item` through the handle.
common::Status applyRights(HANDLE handle, const std::string& shown, RightsChange change, RightsItem item) {
    if (change == RightsChange::secureInstalled && item == RightsItem::top) {
        common::Status written = writeDescriptor(handle, shown,
                                                 OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                     DACL_SECURITY_INFORMATION,
                                                 installedFolderSecurity());
        if (written || written.error().code != ERROR_ACCESS_DENIED) return written;
        return takeOwnershipAndSecure(handle, shown);
    }
    const std::string current = daclOf(handle);
    // A list that cannot be read is left as it is: one made from nothing
    // would shut everyone else out.
    if (current.empty()) return fileError("setacl", shown, lastError());
    return writeDescriptor(handle, shown, DACL_SECURITY_INFORMATION, rightsAfter(current, change, item));
}

}  // namespace

common::Status changeFolderRights(const Folder& folder, RightsChange change, RightsItem item) {
    return applyRights(handleOf(folder), folder.path(), change, item);
}

common::Result<FileRights> changeFileRightsIn(const Folder& parent, std::string_view name, RightsChange change) {
    const std::string shown = childPath(parent.path(), name);
    if (!validName(name)) return fileError("setacl", shown, ERROR_INVALID_NAME);
    const ListedEntry listed = listedEntry(parent, name);
    if (listed.error != ERROR_SUCCESS) return fileError("setacl", shown, listed.error);
    if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fileError("setacl", shown, errorReparsePointEncountered);
    OpenedChild file = openChild(parent, name, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | SYNCHRONIZE, fileOpen,
                                 fileNonDirectoryFile);
    if (file.error != ERROR_SUCCESS) return fileError("setacl", shown, file.error);
    // Opened as itself; Wine opens what a Unix link leads to whatever
    // FILE_OPEN_REPARSE_POINT says, so a link put here since the look above
    // is caught here and never changed.
    DWORD attributes = 0;
    if (!attributesOf(file.handle.get(), attributes)) return fileError("setacl", shown, lastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fileError("setacl", shown, errorReparsePointEncountered);
    // Every name of a file shares its one descriptor, wherever on the volume
    // the other names lie; the count is read from the handle the change
    // would go through.
    // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-createhardlinkw
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.handle.get(), FileStandardInfo, &standard, sizeof standard)) {
        return fileError("setacl", shown, lastError());
    }
    if (standard.NumberOfLinks > 1) return FileRights::leftHardLinked;
    if (common::Status applied = applyRights(file.handle.get(), shown, change, RightsItem::fileBelow); !applied) {
        return applied.error();
    }
    return FileRights::handled;
}

}  // namespace detail

common::Status createFolders(std::string_view path) {
    const std::wstring wide = common::toUtf16(path);
    if (isFolder(wide)) return {};
    const std::string_view parent = parentOf(path);
    if (!parent.empty()) {
        common::Status made = createFolders(parent);
        if (!made.ok()) return made;
    }
    if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
    const std::uint32_t code = lastError();
    // Made meanwhile by someone else, or there already: no failure.
    if (isFolder(wide)) return {};
    return fileError("mkdir", path, code);
}

common::Result<EntryInfo> linkAttributes(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(common::toUtf16(path).c_str(), GetFileExInfoStandard, &data)) {
        return fileError("lstat", path, lastError());
    }
    return infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

common::Result<EntryInfo> attributes(std::string_view path) {
    const std::wstring wide = common::toUtf16(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return fileError("stat", path, lastError());
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
    }
    // A link: open what it leads to (backup semantics opens folders too) and
    // describe that.
    UniqueHandle handle(CreateFileW(wide.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return fileError("stat", path, lastError());
    BY_HANDLE_FILE_INFORMATION target{};
    if (!GetFileInformationByHandle(handle.get(), &target)) return fileError("stat", path, lastError());
    return infoOf(target.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT}, target.nFileSizeHigh,
                  target.nFileSizeLow);
}

common::Result<std::vector<FolderEntry>> listFolder(std::string_view path) {
    std::wstring pattern = common::toUtf16(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
    std::vector<FolderEntry> entries;
    if (!search.valid()) {
        const std::uint32_t code = lastError();
        // An empty drive root has not even "." and "..".
        if (code == ERROR_FILE_NOT_FOUND && isFolder(common::toUtf16(path))) return entries;
        return fileError("open", path, code);
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({common::toUtf8(name), infoOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow)});
    } while (FindNextFileW(search.get(), &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) return fileError("readdir", path, lastError());
    return entries;
}

common::Result<std::unique_ptr<OutputFile>> createFile(std::string_view path) {
    return openOutput(path, CREATE_ALWAYS);
}

common::Result<std::unique_ptr<OutputFile>> createFileFresh(std::string_view path) {
    common::Status removed = removeEntry(path);
    if (!removed.ok() && !detail::isMissing(removed.error().code)) return removed.error();
    // CREATE_NEW fails on anything planted at the path since, links included.
    return openOutput(path, CREATE_NEW);
}

void Folder::close() {
    if (std::exchange(held_, false)) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

common::Result<Folder> openFolderIn(const Folder& parent, std::string_view name, FolderAccess access) {
    return openChildFolder(parent, name, folderAccessMask(access), fileOpen, "open");
}

common::Result<Folder> createFolderIn(const Folder& parent, std::string_view name) {
    // A folder made here and now is no link and nobody else's: it needs no
    // look before and no check after. One that is there already is opened
    // with both.
    if (detail::validName(name)) {
        OpenedChild made = openChild(parent, name, folderAccessMask(FolderAccess::write), fileCreate, fileDirectoryFile);
        if (made.error == ERROR_SUCCESS) {
            return Folder(reinterpret_cast<std::intptr_t>(made.handle.release()), detail::childPath(parent.path(), name));
        }
    }
    return openChildFolder(parent, name, folderAccessMask(FolderAccess::write), fileOpenIf, "mkdir");
}

common::Result<EntryInfo> linkAttributesIn(const Folder& parent, std::string_view name) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError("lstat", shown, ERROR_INVALID_NAME);
    const ListedEntry listed = listedEntry(parent, name);
    if (listed.error != ERROR_SUCCESS) return fileError("lstat", shown, listed.error);
    return infoOf(listed.attributes, static_cast<DWORD>(listed.size >> 32), static_cast<DWORD>(listed.size & 0xFFFFFFFFu));
}

common::Result<std::vector<FolderEntry>> listFolder(const Folder& folder) {
    // Room for hundreds of entries per call; every record is aligned to 8 bytes.
    std::vector<LONGLONG> buffer(8192);
    std::vector<FolderEntry> entries;
    bool first = true;
    for (;;) {
        const auto infoClass = first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
        if (!GetFileInformationByHandleEx(handleOf(folder), infoClass, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            const DWORD error = GetLastError();
            // The end of the listing; an empty drive root has not even "." and "..".
            if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) return entries;
            return fileError("readdir", folder.path(), error);
        }
        first = false;
        const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") {
                const auto size = static_cast<std::uint64_t>(record->EndOfFile.QuadPart);
                entries.push_back({common::toUtf8(name), infoOf(record->FileAttributes, static_cast<DWORD>(size >> 32),
                                                               static_cast<DWORD>(size & 0xFFFFFFFFu))});
            }
            if (record->NextEntryOffset == 0) break;
            bytes += record->NextEntryOffset;
        }
    }
}

common::Status removeOpenFolder(const Folder& parent, std::string_view name, const Folder& folder) {
    // The handle is the folder's own: what it deletes is the folder that was
    // opened and emptied, wherever it has been moved since.
    if (!deleteThrough(handleOf(folder))) return fileError("remove", detail::childPath(parent.path(), name), lastError());
    return {};
}

common::Result<std::unique_ptr<OutputFile>> createFileIn(const Folder& parent, std::string_view name,
                                                         std::string shownPath) {
    if (!detail::validName(name)) return fileError("open", shownPath, ERROR_INVALID_NAME);
    // Most files are new. Made exclusively, a file cannot be anything that
    // stood at its name (a link included, which is never followed there), so
    // it needs neither the look nor the check below: one request.
    OpenedChild made = openChild(parent, name, GENERIC_READ | GENERIC_WRITE, fileCreate, fileNonDirectoryFile,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (made.error == ERROR_SUCCESS) {
        return std::unique_ptr<OutputFile>(std::make_unique<Win32OutputFile>(std::move(shownPath), std::move(made.handle)));
    }
    // Something is there (or the creation failed for a reason the way below
    // reports as well): it is looked at, and a file is emptied.
    // A link already there is refused outright; one planted between this look
    // and the creation is opened as itself (never followed) and refused below.
    const ListedEntry listed = listedEntry(parent, name);
    if (listed.error == ERROR_SUCCESS && (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fileError("open", shownPath, errorReparsePointEncountered);
    }
    OpenedChild file = openChild(parent, name, GENERIC_READ | GENERIC_WRITE, fileOverwriteIf, fileNonDirectoryFile,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file.error == ERROR_ACCESS_DENIED && listed.error == ERROR_SUCCESS && (listed.attributes & protectingAttributes)) {
        // Overwriting a read-only file is refused, and so is overwriting a
        // hidden or system file without asking for those attributes
        // (a placeholder such as .htaccess may carry them): they go first.
        if (clearAttributes(parent, name)) {
            file = openChild(parent, name, GENERIC_READ | GENERIC_WRITE, fileOverwriteIf, fileNonDirectoryFile,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
        }
    }
    if (file.error != ERROR_SUCCESS) return fileError("open", shownPath, file.error);
    DWORD attributes = 0;
    if (!attributesOf(file.handle.get(), attributes)) return fileError("open", shownPath, lastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fileError("open", shownPath, errorReparsePointEncountered);
    return std::unique_ptr<OutputFile>(std::make_unique<Win32OutputFile>(std::move(shownPath), std::move(file.handle)));
}

FolderOwner ownerOf(const Folder& folder) {
    PSID owner = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (GetSecurityInfo(handleOf(folder), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, descriptor.put()) != ERROR_SUCCESS ||
        owner == nullptr) {
        return FolderOwner::other;
    }
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid) ||
        isTrustedInstaller(owner)) {
        return FolderOwner::system;
    }
    return isCurrentUser(owner) ? FolderOwner::currentUser : FolderOwner::other;
}

common::Result<FileIdentity> identityOf(const Folder& folder) {
    // FILE_ID_INFO carries the 128-bit IDs of ReFS, where the 64-bit index of
    // BY_HANDLE_FILE_INFORMATION is not unique; the older call serves where
    // the system lacks the class.
    // https://learn.microsoft.com/windows/win32/api/winbase/ns-winbase-file_id_info
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handleOf(folder), FileIdInfo, &id, sizeof id)) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        return FileIdentity{id.VolumeSerialNumber, high, low};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handleOf(folder), &information)) return fileError("stat", folder.path(), lastError());
    return FileIdentity{information.dwVolumeSerialNumber, 0, sizeOf(information.nFileIndexHigh, information.nFileIndexLow)};
}

std::size_t foldersToHoldOpen() { return 4096; }

bool isFullPath(std::string_view cleanedPath) {
    const std::string_view volume = common::volumeName(cleanedPath);
    return !volume.empty() && cleanedPath.size() > volume.size() + 1 && cleanedPath[volume.size()] == '\\';
}

std::string diskElement(std::string_view element) {
    // Win32 names lose their trailing dots and blanks; NtCreateFile would
    // keep them, so they go here, where the name is decided.
    std::size_t end = element.size();
    while (end > 0 && (element[end - 1] == '.' || element[end - 1] == ' ')) --end;
    return std::string(element.substr(0, end));
}

common::Result<std::unique_ptr<MappedFile>> mapFile(std::string_view path) {
    UniqueHandle file(CreateFileW(common::toUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fileError("open", path, lastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return fileError("stat", path, lastError());
    // A mapping of an empty file is refused; it maps to no bytes.
    if (size.QuadPart == 0) return std::unique_ptr<MappedFile>(std::make_unique<Win32MappedFile>(MappedView(nullptr), 0));
    UniqueHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return fileError("mmap", path, lastError());
    MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (view.get() == nullptr) return fileError("mmap", path, lastError());
    // The view keeps the file mapped after both handles are closed.
    return std::unique_ptr<MappedFile>(
        std::make_unique<Win32MappedFile>(std::move(view), static_cast<std::size_t>(size.QuadPart)));
}

}  // namespace os
