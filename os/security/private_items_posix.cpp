// The POSIX side of private items: exclusive creation without following
// links, and a descriptor held open. POSIX has no sharing modes; the modes
// keep other users from writing.
#include "os/security/private_items.h"

#include "os/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace os {

namespace {

// Takes over an open descriptor and closes it when destroyed. The factories below check for
// failure first, so it never holds a negative one.
class PosixHeldItem final : public HeldItem {
public:
    explicit PosixHeldItem(int descriptor) : descriptor_(descriptor) {}
    ~PosixHeldItem() override { ::close(descriptor_); }

private:
    int descriptor_;
};

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
common::Error lastFileError(std::string_view operation, std::string_view path) {
    return fileError(operation, path, static_cast<std::uint32_t>(errno));
}

}  // namespace

// POSIX has one user for the browser and the program: `browserUserSid` is
// not needed.
common::Result<std::unique_ptr<HeldItem>> createPrivateFile(std::string_view path, std::span<const std::byte> content,
                                                            std::string_view /*browserUserSid*/) {
    const std::string name(path);
    // O_CREAT with O_EXCL makes the open fail with EEXIST when anything is at the path, even a
    // dangling link. The process umask can still narrow mode 0644. O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return lastFileError("open", path);
    // Owned from here on, so an error return in the loop closes the descriptor too, after the
    // error has been built from errno.
    auto held = std::make_unique<PosixHeldItem>(descriptor);
    // One write may take only part of the content: of 10000 bytes, if 4096 are taken, 5904 remain
    // for the next round. An interrupted call is repeated with the same bytes, and empty content
    // writes nothing.
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return lastFileError("write", path);
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return std::unique_ptr<HeldItem>(std::move(held));
}

common::Result<std::unique_ptr<HeldItem>> createPrivateFolder(std::string_view path,
                                                              std::string_view /*browserUserSid*/) {
    const std::string name(path);
    if (::mkdir(name.c_str(), 0755) != 0) return lastFileError("mkdir", path);
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A failure to open the new folder is reported under "mkdir" as well, the one operation this
    // function's errors name.
    if (descriptor < 0) return lastFileError("mkdir", path);
    return std::unique_ptr<HeldItem>(std::make_unique<PosixHeldItem>(descriptor));
}

namespace {

class PosixLogFile final : public AppendOnlyFile {
public:
    explicit PosixLogFile(int descriptor) : descriptor_(descriptor) {}
    ~PosixLogFile() override { ::close(descriptor_); }
    // Writes in rounds like createPrivateFile, so after false the beginning of the text may
    // already be in the file. O_APPEND, set when the log is opened, puts each write at the current
    // end.
    bool append(std::string_view text) noexcept override {
        while (!text.empty()) {
            const ssize_t written = ::write(descriptor_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    int descriptor_;
};

}  // namespace

common::Result<std::unique_ptr<AppendOnlyFile>> createPrivateLog(std::string_view path) {
    const std::string name(path);
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return lastFileError("open", path);
    return std::unique_ptr<AppendOnlyFile>(std::make_unique<PosixLogFile>(descriptor));
}

// Both the exclusive open and mkdir report an existing entry as EEXIST, so one comparison serves
// files, folders and logs.
bool alreadyExists(const common::Error& error) { return error.code == EEXIST; }

}  // namespace os
