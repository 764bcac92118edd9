// The process's temporary folder, where the wizard keeps its page file and
// the web view's data folder.
#pragma once

#include <string>

namespace os {

// The folder the system reports for the process, as UTF-8: GetTempPath2W
// where the system has it (Windows 11 and recent Windows 10), else
// GetTempPathW; usually with a trailing backslash. Empty when the system
// reports none. POSIX: TMPDIR, else "/tmp".
std::string temporaryFolder();

}  // namespace os
