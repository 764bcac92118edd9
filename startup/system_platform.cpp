// The real start-up platform: each question goes to the OS layer.
#include "startup/system_platform.h"

#include "common/run_log.h"
#include "os/security/elevation.h"
#include "os/session/system_info.h"
#include "startup/fatal.h"
#include "startup/payload_log_line.h"
#include "startup/relaunch_guard.h"

namespace startup {

bool SystemStartupPlatform::isAdmin() { return os::machineSoftwareKeyWritable(); }

bool SystemStartupPlatform::tokenElevated() { return os::tokenElevated(); }

bool SystemStartupPlatform::userAccountControlOn() { return startup::userAccountControlOn(); }

bool SystemStartupPlatform::takeRelaunchMark() { return startup::takeRelaunchMark(); }

void SystemStartupPlatform::setRelaunchMark() { startup::setRelaunchMark(); }

common::Result<std::string> SystemStartupPlatform::ownExecutablePath() { return os::ownExecutablePath(); }

std::intptr_t SystemStartupPlatform::launchElevated(const std::string& program) {
    return os::launchElevated(program, relaunchArguments_);
}

ExitCode SystemStartupPlatform::runWizard(std::span<const std::byte> payload) {
    common::logLine(payloadLogLine(payload, payloadSha256_));
    const ExitCode code = wizard_(payload);
    common::logLine("wizard ended, exit code " + std::to_string(static_cast<int>(code)) + " (" +
                    std::string(toString(code)) + ")");
    return code;
}

void SystemStartupPlatform::fatal(std::string_view message) { startup::fatal(message); }

}  // namespace startup
