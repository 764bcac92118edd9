// The Win32 side of the file layer: UTF-16 at every call, one owner per
// handle. Any reparse point (symbolic link, junction) counts as a link: it is
// reported, removed and walked as itself, never entered.
#include "os/files.h"

#include "common/path.h"
#include "common/text.h"
#include "os/files_platform.h"
#include "os/handle_win32.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace os {

namespace {

// Every share mode: looking at an entry must not get in anyone's way.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }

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

// Removes one entry that GetFileAttributesW described as `attributes`.
bool removeOne(const std::wstring& path, DWORD attributes) {
    // A folder link (junction or folder symbolic link) is removed with
    // RemoveDirectoryW on the link itself, which leaves its target alone.
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    // A read-only entry cannot be deleted until the attribute is cleared.
    // Only for real entries: on a link that would change its target.
    if (error != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(error);
        return false;
    }
    if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        SetLastError(error);
        return false;
    }
    if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return true;
    const DWORD retryError = GetLastError();
    SetFileAttributesW(path.c_str(), attributes);  // best effort: put the attribute back
    SetLastError(retryError);
    return false;
}

}  // namespace

namespace detail {

bool isMissing(std::uint32_t code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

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

common::Status removeEntry(std::string_view path) {
    const std::wstring wide = common::toUtf16(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fileError("remove", path, lastError());
    if (!removeOne(wide, attributes)) return fileError("remove", path, lastError());
    return {};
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
