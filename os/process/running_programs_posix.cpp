// POSIX builds run no installed application: nothing is listed or ended.
#include "os/process/running_programs.h"

namespace os {

std::vector<RunningProgram> runningPrograms() { return {}; }

std::vector<std::uint32_t> endPrograms(const std::vector<std::uint32_t>&, std::chrono::milliseconds) { return {}; }

}  // namespace os
