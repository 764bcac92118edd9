// The run's log file, "TirvalenLab-Setup.log" in the temporary folder: made
// anew by every run of the setup program, the relaunched copy included.
#pragma once

#include <string>

namespace startup {

inline constexpr const char* runLogFileName = "TirvalenLab-Setup.log";

// Replaces any earlier log (an entry at the path, a link included, is
// removed, never written through), makes the run's log the file's sink and
// writes its first lines: the program, its version and the system's version.
// A log that cannot be made is skipped without a word: the run goes on
// exactly as it would with one.
void openRunLog();

// The log file's full path for this process.
std::string runLogPath();

}  // namespace startup
