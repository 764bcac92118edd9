// The real start-up platform: each question goes to the OS layer.
#include "startup/system_platform.h"

#include "os/elevation.h"
#include "startup/fatal.h"
#include "startup/relaunch_guard.h"

namespace startup {

bool SystemStartupPlatform::isAdmin() { return os::machineSoftwareKeyWritable(); }

bool SystemStartupPlatform::tokenElevated() { return os::tokenElevated(); }

bool SystemStartupPlatform::userAccountControlOn() { return startup::userAccountControlOn(); }

bool SystemStartupPlatform::takeRelaunchMark() { return startup::takeRelaunchMark(); }

void SystemStartupPlatform::setRelaunchMark() { startup::setRelaunchMark(); }

common::Result<std::string> SystemStartupPlatform::ownExecutablePath() { return os::ownExecutablePath(); }

std::intptr_t SystemStartupPlatform::launchElevated(const std::string& program) {
    return os::launchElevated(program);
}

void SystemStartupPlatform::fatal(std::string_view message) { startup::fatal(message); }

}  // namespace startup
