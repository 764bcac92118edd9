// The POSIX side of the machine facts: the kernel's name and release. No
// hashing service is part of the system here.
#include "os/session/system_info.h"

#include <sys/utsname.h>

namespace os {

std::string systemVersion() {
    struct utsname name {};
    if (uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release;
}

std::string sha256Hex(std::span<const std::byte>) { return {}; }

}  // namespace os
