// The choice of the processes to end before an installation.
#include "os/process/running_programs.h"

#include "common/text.h"

#include <algorithm>
#include <set>

namespace os {

// Gathers the direct matches in one pass, then walks that same vector as a breadth-first queue
// that grows with their descendants, and returns the ids in that order.
std::vector<std::uint32_t> programsToStop(const std::vector<RunningProgram>& programs, std::string_view imageName,
                                          const std::function<bool(const std::string& programPath)>& inFolder) {
    const std::string wanted = common::toLower(imageName);
    std::vector<const RunningProgram*> chosen;
    std::set<std::uint32_t> ids;
    for (const RunningProgram& program : programs) {
        const bool named = common::toLower(program.imageName) == wanted;
        // An empty inFolder is tested before the call, so the name alone then decides.
        if (named || (!program.programPath.empty() && inFolder && inFolder(program.programPath))) {
            chosen.push_back(&program);
            ids.insert(program.id);
        }
    }
    // Down the tree, one generation per pass, until no process is added.
    for (std::size_t done = 0; done < chosen.size(); ++done) {
        // Refers to the element in programs, so it stays valid when push_back reallocates chosen.
        const RunningProgram& parent = *chosen[done];
        for (const RunningProgram& program : programs) {
            // Skipping ids already chosen also ends the walk when parent ids form a loop.
            if (program.parentId != parent.id || ids.count(program.id) || program.id == parent.id) continue;
            // With a parent started at 20, a process started at 15 is skipped; one at 20 or 0 is
            // kept.
            if (program.started != 0 && parent.started != 0 && program.started < parent.started) continue;
            chosen.push_back(&program);
            ids.insert(program.id);
        }
    }
    std::vector<std::uint32_t> order;
    for (const RunningProgram* program : chosen) order.push_back(program->id);
    return order;
}

}  // namespace os
