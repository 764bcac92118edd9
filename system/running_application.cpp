// The stop of the running application: which processes (os::programsToStop)
// and a bounded wait for them (os::endPrograms).
#include "system/running_application.h"

#include "common/path.h"
#include "common/run_log.h"
#include "os/process/process.h"
#include "os/process/running_programs.h"
#include "system/product.h"

#include <string>

namespace sys {

namespace {

// The folder holding a program's file, cleaned.
std::string folderOf(const std::string& programPath) {
    const std::string cleaned = common::cleanPath(programPath);
    return common::joinPath({cleaned, ".."});
}

// True when the program's folder is the target or lies inside it.
bool liesInTarget(const InstalledFolder& target, const std::string& programPath) {
    if (!target.identity()) return false;  // a folder that does not exist runs nothing
    const InstalledFolder folder = InstalledFolder::resolve(folderOf(programPath));
    return folder.identity() &&
           (target.isThisFolder(*folder.identity()) || folder.liesInside(*target.identity()));
}

}  // namespace

void stopRunningApplication(const InstalledFolder& target) {
    // The system's own tool first, for the whole tree of every
    // TirvalenLab.exe (/T); its outcome is not needed: the list below shows
    // what still runs. https://learn.microsoft.com/windows-server/administration/windows-commands/taskkill
    (void)os::runProcess({os::systemToolPath("taskkill.exe"), {"/IM", mainExecutable, "/T", "/F"}});
    const std::vector<std::uint32_t> ids =
        os::programsToStop(os::runningPrograms(), mainExecutable,
                           [&target](const std::string& programPath) { return liesInTarget(target, programPath); });
    if (ids.empty()) return;
    const std::vector<std::uint32_t> left = os::endPrograms(ids, applicationStopWait);
    common::logLine("stopped " + std::to_string(ids.size() - left.size()) + " of " + std::to_string(ids.size()) +
                    " processes of the application");
}

}  // namespace sys
