// The real start-up platform: each question goes to the OS layer.
#include "startup/system_platform.h"

#include "os/elevation.h"
#include "startup/fatal.h"

namespace startup {

bool SystemStartupPlatform::isAdmin() { return os::machineSoftwareKeyWritable(); }

bool SystemStartupPlatform::tokenElevated() { return os::tokenElevated(); }

common::Result<std::string> SystemStartupPlatform::ownExecutablePath() { return os::ownExecutablePath(); }

std::intptr_t SystemStartupPlatform::launchElevated(const std::string& program) {
    return os::launchElevated(program);
}

void SystemStartupPlatform::fatal(std::string_view message) { startup::fatal(message); }

}  // namespace startup
