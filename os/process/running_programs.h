// The processes running on the machine, as the stop before an installation
// needs them, and ending them. The choice of what to end is a pure function
// (programsToStop); the OS side only lists, ends and waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct RunningProgram {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    std::uint64_t started = 0;  // the system's creation time; 0 when it could not be read
    std::string imageName;      // its program's file name ("TirvalenLab.exe")
    std::string programPath;    // its program's full path; empty when it could not be read
};

// Every process the system lists, in its order. Empty on failure (and on
// POSIX, where the setup program stops nothing).
std::vector<RunningProgram> runningPrograms();

// The ids of the processes to end: each whose image name is `imageName`
// (without regard to case) or whose program `inFolder` accepts, and every
// process started by one of those, down the whole tree. A process counts as
// started by another only when it began no earlier than that one: its parent
// may have ended and its id been given to an unrelated process since. Pure.
std::vector<std::uint32_t> programsToStop(const std::vector<RunningProgram>& programs, std::string_view imageName,
                                          const std::function<bool(const std::string& programPath)>& inFolder);

// Ends the processes (forcibly: the application keeps nothing that ending it
// would lose) and waits until they have ended, at most `timeout` in all.
// Returns the ids that were still running when the wait gave up; a process
// that is already gone, or cannot be opened, is passed over.
std::vector<std::uint32_t> endPrograms(const std::vector<std::uint32_t>& ids, std::chrono::milliseconds timeout);

}  // namespace os
