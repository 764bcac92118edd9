// What the portable part of the launcher (process.cpp) needs from each side.
// Internal to os/.
#pragma once

#include "os/process/process.h"

namespace os::detail {

// The real launcher, without the test seam.
common::Result<ProcessOutcome> launchProcess(const ProcessRequest& request);
common::Status launchDetached(const std::string& program, const std::string& workingFolder);

// The system's own system folder, without the test seam.
std::string platformSystemFolder();

}  // namespace os::detail
