// The run's log file, "TirvalenLab-Setup.log" in the temporary folder: made
// anew by every run of the setup program, the relaunched copy included.
#pragma once

#include "os/files/files.h"

#include <functional>
#include <optional>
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

// The unattended installation's log at `path`, a full path that the command
// line named (outside input). Made anew like the default log: a file or a
// link at the path is removed (a link itself, never what it points to) and
// the log is created where nothing is, so nothing is written through a link
// and no file is taken over. Refused when a folder on the way to it is a link
// (junction or symbolic link, which could lead anywhere) or the path names a
// folder; then, and when the file cannot be made, the default run log
// (openRunLog) is made instead and says why after its first lines.
void openRunLogAt(const std::string& path);

// The log at `path` made only where nothing stands yet (no file, no link)
// and no folder on the way is a link; nothing else is made in its place.
// False when no log was made. For a copy that must leave alone whatever log
// is already there: it may be another running copy's.
bool openNewRunLogAt(const std::string& path);

// Why the log may not be made at `path`: the first folder on the way that is
// a link, or the path itself being a folder; empty when nothing stands in the
// way. `kindOf` answers for each prefix of the path (os::linkAttributes on the
// system); a prefix it cannot answer for ends the look: nothing beyond it exists.
std::string logPathProblem(const std::string& path,
                           const std::function<std::optional<os::EntryKind>(const std::string&)>& kindOf);

}  // namespace startup
