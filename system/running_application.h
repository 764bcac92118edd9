// Stopping the running application before an installation replaces its
// files: the launcher, the PHP server it started and anything else run from
// the installed folder. Best effort: what cannot be ended is logged and left.
#pragma once

#include "system/installed_folder.h"

#include <chrono>

namespace sys {

// How long the stop waits for the ended processes to go, in all.
inline constexpr std::chrono::milliseconds applicationStopWait{10000};

// Runs taskkill.exe from the system folder with "/IM", "TirvalenLab.exe",
// "/T" and "/F" (every TirvalenLab.exe with the whole tree it started), then
// ends every TirvalenLab.exe still running and every process whose program lies in
// `target` (by identity: however either path is written), each with the
// whole tree of processes it started, then waits for them to end, at most
// applicationStopWait, so that the wipe finds their files free.
void stopRunningApplication(const InstalledFolder& target);

}  // namespace sys
