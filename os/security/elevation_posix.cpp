// The POSIX side of the privilege questions: the superuser stands in for an
// elevated administrator; there is no elevation prompt to launch through.
#include "os/security/elevation.h"

#include "os/files/files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace os {

bool machineSoftwareKeyWritable() { return geteuid() == 0; }

bool tokenElevated() { return geteuid() == 0; }

common::Result<std::string> ownExecutablePath() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
        const auto code = static_cast<std::uint32_t>(errno);
        return common::Error{"readlink /proc/self/exe: " + systemMessage(code), code};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::intptr_t launchElevated(std::string_view, std::string_view) { return 0; }

}  // namespace os
