// The POSIX side: no share modes and no Restart Manager. Only whether the
// file can be reached is checked, so the portable logic runs in the native
// tests with the test's answers in place of the Restart Manager's.
#include "os/files/files_in_use.h"

#include "os/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace os {

common::Status tryOpenForDelete(std::string_view path) {
    std::string unixPath(path);
    for (char& c : unixPath) {
        if (c == '\\') c = '/';
    }
    const int descriptor = ::open(unixPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return fileError("open", path, static_cast<std::uint32_t>(errno));
    ::close(descriptor);
    return {};
}

std::optional<std::vector<FileUser>> restartManagerFileUsers(const std::vector<std::string>&) { return std::nullopt; }

}  // namespace os
