// The POSIX side of the file layer, for the native tests and tools. Paths are
// Windows paths in UTF-8; every backslash is read as "/". Links are seen with
// lstat and never followed where the contract says so.
#include "os/files/files.h"
#include "os/files/name_lookup_seam.h"

#include "common/path.h"
#include "os/files/files_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <utility>

namespace os {

namespace {

constexpr mode_t folderMode = 0755;
constexpr mode_t fileMode = 0666;

std::string nativePath(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

EntryInfo infoOf(const struct stat& status) {
    EntryInfo info;
    if (S_ISREG(status.st_mode)) {
        info.kind = EntryKind::file;
        info.size = static_cast<std::uint64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        info.kind = EntryKind::folder;
    } else if (S_ISLNK(status.st_mode)) {
        info.kind = EntryKind::link;
    }
    return info;
}

// Owns a file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false (errno set) when close fails. Empty afterwards.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Owns a DIR stream.
class UniqueDir {
public:
    explicit UniqueDir(DIR* dir) : dir_(dir) {}
    ~UniqueDir() {
        if (dir_ != nullptr) closedir(dir_);
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

class PosixOutputFile final : public OutputFile {
public:
    PosixOutputFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    common::Status write(std::span<const std::byte> bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return fileError("write", path_, lastError());
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return {};
    }

    common::Status close() override {
        if (!fd_.close()) return fileError("close", path_, lastError());
        return {};
    }

private:
    std::string path_;
    UniqueFd fd_;
};

common::Result<std::unique_ptr<OutputFile>> openOutput(std::string_view path, int flags) {
    UniqueFd fd(::open(nativePath(path).c_str(), flags | O_RDWR | O_CLOEXEC, fileMode));
    if (!fd.valid()) return fileError("open", path, lastError());
    return std::unique_ptr<OutputFile>(std::make_unique<PosixOutputFile>(std::string(path), std::move(fd)));
}

class PosixMappedFile final : public MappedFile {
public:
    PosixMappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
    ~PosixMappedFile() override {
        if (address_ != nullptr) munmap(address_, size_);
    }
    PosixMappedFile(const PosixMappedFile&) = delete;
    PosixMappedFile& operator=(const PosixMappedFile&) = delete;

    std::span<const std::byte> bytes() const override {
        return {static_cast<const std::byte*>(address_), address_ != nullptr ? size_ : 0};
    }

private:
    void* address_;
    std::size_t size_;
};

// The entries of an open folder stream, each looked at without following a link.
common::Result<std::vector<FolderEntry>> readEntries(const UniqueDir& dir, std::string_view path) {
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fileError("readdir", path, lastError());
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (::fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was read: no longer one of its entries.
            if (errno == ENOENT) continue;
            entries.push_back({std::string(name), EntryInfo{}});
            continue;
        }
        entries.push_back({std::string(name), infoOf(status)});
    }
}

int fdOf(const Folder& folder) { return static_cast<int>(folder.native()); }

// The entry `name` of `parent` as a C string: names are checked to be one
// element without NUL bytes before they reach a call.
std::string nameText(std::string_view name) { return std::string(name); }

NameLookupForTesting* nameLookup = nullptr;

// A name of an open folder as the lookup finds it (name_lookup_seam.h), the
// lookup's lock held until `held` goes; without a lookup, the name itself.
struct LandedName {
    std::unique_lock<std::mutex> held;
    std::string text;
};

LandedName landedName(const Folder& parent, std::string_view name, bool creating) {
    if (nameLookup == nullptr) return {{}, nameText(name)};
    std::unique_lock held(nameLookup->mutex());
    std::string text = nameLookup->landedName(static_cast<int>(parent.native()), name, creating);
    return {std::move(held), std::move(text)};
}

bool isLinkAt(const Folder& parent, const std::string& name) {
    struct stat status {};
    return ::fstatat(fdOf(parent), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Opens the folder `name` of `parent` without following a link; the errno of
// a failure, ELOOP for a link.
int openChildFolder(const Folder& parent, const std::string& name, int& fd) {
    fd = ::openat(fdOf(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return 0;
    const int code = errno;
    return code != ELOOP && isLinkAt(parent, name) ? ELOOP : code;
}

bool isFolder(const std::string& native) {
    struct stat status {};
    return ::stat(native.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The path without its last element; empty when there is no separator.
std::string parentOf(std::string_view path) {
    const std::size_t separator = path.find_last_of('/');
    if (separator == std::string_view::npos) return {};
    std::size_t end = separator;
    while (end > 0 && path[end - 1] == '/') --end;
    return std::string(path.substr(0, end == 0 ? 1 : end));
}

common::Status createFoldersNative(const std::string& native, std::string_view shown) {
    if (isFolder(native)) return {};
    std::string trimmed = native;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string parent = parentOf(trimmed);
    if (!parent.empty() && parent.size() < trimmed.size()) {
        common::Status made = createFoldersNative(parent, std::string_view(shown).substr(0, parent.size()));
        if (!made.ok()) return made;
    }
    if (::mkdir(trimmed.c_str(), folderMode) == 0) return {};
    const std::uint32_t code = lastError();
    // Made meanwhile by someone else, or there already: no failure.
    if (isFolder(trimmed)) return {};
    return fileError("mkdir", shown.substr(0, trimmed.size()), code == EEXIST ? ENOTDIR : code);
}

}  // namespace

namespace detail {

bool isMissing(std::uint32_t code) { return code == ENOENT || code == ENOTDIR; }

std::uint32_t linkRefusedCode() { return ELOOP; }
std::uint32_t tooDeepCode() { return ENAMETOOLONG; }
std::uint32_t invalidNameCode() { return EINVAL; }

common::Result<Folder> openByPath(std::string_view path, FolderAccess) {
    const int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileError("open", path, lastError());
    return Folder(fd, std::string(path));
}

WalkStart walkStartOf(std::string_view path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return {std::string(path.substr(0, 1)), path.substr(1)};
    return {".", path};
}

common::Status removeEntryIn(const Folder& parent, std::string_view name) {
    const std::string shown = childPath(parent.path(), name);
    if (!validName(name)) return fileError("remove", shown, EINVAL);
    const std::string entry = nameText(name);
    struct stat status {};
    if (::fstatat(fdOf(parent), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fileError("remove", shown, lastError());
    }
    if (::unlinkat(fdOf(parent), entry.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        return fileError("remove", shown, lastError());
    }
    return {};
}

namespace {

// The mode bits that stand in for an access list on POSIX.
mode_t modeAfter(mode_t mode, RightsChange change, RightsItem item, bool folder) {
    mode &= 07777;
    if (change != RightsChange::secureInstalled) {
        return mode | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH | (folder ? S_IXGRP | S_IXOTH : 0);
    }
    if (item == RightsItem::top) return folderMode;
    return mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
}

common::Status changeModeOf(int fd, const std::string& shown, RightsChange change, RightsItem item) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fileError("chmod", shown, lastError());
    if (::fchmod(fd, modeAfter(status.st_mode, change, item, S_ISDIR(status.st_mode))) != 0) {
        return fileError("chmod", shown, lastError());
    }
    return {};
}

}  // namespace

common::Status changeFolderRights(const Folder& folder, RightsChange change, RightsItem item) {
    return changeModeOf(fdOf(folder), folder.path(), change, item);
}

common::Result<FileRights> changeFileRightsIn(const Folder& parent, std::string_view name, RightsChange change) {
    const std::string shown = childPath(parent.path(), name);
    if (!validName(name)) return fileError("chmod", shown, EINVAL);
    // O_NONBLOCK: a FIFO put here must not hold the walk.
    UniqueFd fd(::openat(fdOf(parent), nameText(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fileError("chmod", shown, lastError());  // ELOOP for a link: isLinkError
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fileError("chmod", shown, lastError());
    // Swapped for something else since the listing: passed over.
    if (!S_ISREG(status.st_mode)) return FileRights::handled;
    // The mode belongs to the file, shared by every name it has.
    if (status.st_nlink > 1) return FileRights::leftHardLinked;
    if (common::Status changed = changeModeOf(fd.get(), shown, change, RightsItem::fileBelow); !changed) {
        return changed.error();
    }
    return FileRights::handled;
}

}  // namespace detail

void setNameLookupForTesting(NameLookupForTesting* lookup) { nameLookup = lookup; }

common::Status createFolders(std::string_view path) { return createFoldersNative(nativePath(path), path); }

void Folder::close() {
    if (std::exchange(held_, false)) ::close(static_cast<int>(native_));
}

common::Result<Folder> openFolderIn(const Folder& parent, std::string_view name, FolderAccess) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError("open", shown, EINVAL);
    int fd = -1;
    const LandedName landed = landedName(parent, name, false);
    if (const int code = openChildFolder(parent, landed.text, fd); code != 0) return fileError("open", shown, code);
    return Folder(fd, shown);
}

common::Result<Folder> createFolderIn(const Folder& parent, std::string_view name) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError("mkdir", shown, EINVAL);
    const LandedName landed = landedName(parent, name, true);
    const std::string& entry = landed.text;
    if (::mkdirat(fdOf(parent), entry.c_str(), folderMode) != 0 && errno != EEXIST) {
        return fileError("mkdir", shown, lastError());
    }
    int fd = -1;
    if (const int code = openChildFolder(parent, entry, fd); code != 0) return fileError("mkdir", shown, code);
    return Folder(fd, shown);
}

common::Result<EntryInfo> linkAttributesIn(const Folder& parent, std::string_view name) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError("lstat", shown, EINVAL);
    struct stat status {};
    const LandedName landed = landedName(parent, name, false);
    if (::fstatat(fdOf(parent), landed.text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return fileError("lstat", shown, lastError());
    }
    return infoOf(status);
}

common::Result<std::vector<FolderEntry>> listFolder(const Folder& folder) {
    // A descriptor of its own: the stream moves its position, and closes it.
    const int fd = ::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileError("open", folder.path(), lastError());
    UniqueDir dir(::fdopendir(fd));
    if (dir.get() == nullptr) {
        const std::uint32_t code = lastError();
        ::close(fd);
        return fileError("open", folder.path(), code);
    }
    return readEntries(dir, folder.path());
}

common::Status removeOpenFolder(const Folder& parent, std::string_view name, const Folder& folder) {
    const std::string shown = detail::childPath(parent.path(), name);
    if (!detail::validName(name)) return fileError("remove", shown, EINVAL);
    const std::string entry = nameText(name);
    struct stat opened {};
    struct stat there {};
    if (::fstat(fdOf(folder), &opened) != 0) return fileError("remove", shown, lastError());
    if (::fstatat(fdOf(parent), entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        return fileError("remove", shown, lastError());
    }
    // POSIX removes by name only: the name must still lead to the folder
    // that was opened and emptied; anything put there since stays.
    if (there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) return fileError("remove", shown, ENOENT);
    if (::unlinkat(fdOf(parent), entry.c_str(), AT_REMOVEDIR) != 0) return fileError("remove", shown, lastError());
    return {};
}

common::Result<std::unique_ptr<OutputFile>> createFileIn(const Folder& parent, std::string_view name,
                                                         std::string shownPath) {
    if (!detail::validName(name)) return fileError("open", shownPath, EINVAL);
    const LandedName landed = landedName(parent, name, true);
    const int fd = ::openat(fdOf(parent), landed.text.c_str(),
                            O_CREAT | O_TRUNC | O_RDWR | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) return fileError("open", shownPath, lastError());
    return std::unique_ptr<OutputFile>(std::make_unique<PosixOutputFile>(std::move(shownPath), UniqueFd(fd)));
}

FolderOwner ownerOf(const Folder& folder) {
    struct stat status {};
    if (::fstat(fdOf(folder), &status) != 0) return FolderOwner::other;
    if (status.st_uid == 0) return FolderOwner::system;
    return status.st_uid == ::geteuid() ? FolderOwner::currentUser : FolderOwner::other;
}

common::Result<FileIdentity> identityOf(const Folder& folder) {
    struct stat status {};
    if (::fstat(fdOf(folder), &status) != 0) return fileError("stat", folder.path(), lastError());
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
}

std::size_t foldersToHoldOpen() {
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return 256;
    return std::max<std::size_t>(static_cast<std::size_t>(descriptors.rlim_cur / 4), 16);
}

bool isFullPath(std::string_view cleanedPath) {
    const std::string_view volume = common::volumeName(cleanedPath);
    if (volume.empty()) return cleanedPath.size() > 1 && cleanedPath[0] == '\\';
    return cleanedPath.size() > volume.size() + 1 && cleanedPath[volume.size()] == '\\';
}

std::string diskElement(std::string_view element) { return std::string(element); }

common::Result<EntryInfo> attributes(std::string_view path) {
    struct stat status {};
    if (::stat(nativePath(path).c_str(), &status) != 0) return fileError("stat", path, lastError());
    return infoOf(status);
}

common::Result<EntryInfo> linkAttributes(std::string_view path) {
    struct stat status {};
    if (::lstat(nativePath(path).c_str(), &status) != 0) return fileError("lstat", path, lastError());
    return infoOf(status);
}

common::Result<std::vector<FolderEntry>> listFolder(std::string_view path) {
    UniqueDir dir(::opendir(nativePath(path).c_str()));
    if (dir.get() == nullptr) return fileError("open", path, lastError());
    return readEntries(dir, path);
}

common::Result<std::unique_ptr<OutputFile>> createFile(std::string_view path) {
    return openOutput(path, O_CREAT | O_TRUNC);
}

common::Result<std::unique_ptr<OutputFile>> createFileFresh(std::string_view path) {
    common::Status removed = removeEntry(path);
    if (!removed.ok() && !detail::isMissing(removed.error().code)) return removed.error();
    // O_EXCL fails on anything planted at the path since, links included.
    return openOutput(path, O_CREAT | O_EXCL | O_NOFOLLOW);
}

common::Result<std::unique_ptr<MappedFile>> mapFile(std::string_view path) {
    UniqueFd fd(::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fileError("open", path, lastError());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fileError("stat", path, lastError());
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of 0; an empty file maps to no bytes.
    void* address = nullptr;
    if (size > 0) {
        address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address == MAP_FAILED) return fileError("mmap", path, lastError());
    }
    return std::unique_ptr<MappedFile>(std::make_unique<PosixMappedFile>(address, size));
}

}  // namespace os
