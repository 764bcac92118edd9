// Files of the old installation that another program holds open, found
// before anything is removed: the earlier installations' folders and the
// target's contents, app\data kept out everywhere (it is never removed).
// A file counts as held when a trial open for delete is refused for sharing,
// or when it is a program or library (.exe, .dll) that the Restart Manager
// lists a program outside the target among the users of (a loaded image
// opens on trial but cannot be deleted); the Restart Manager names the
// program where it can. A program that holds a file with delete shared does
// not stop anything. Programs inside
// the target (the application itself, stopped before this check) do not
// count. Nothing here changes anything on disk.
#pragma once

#include "os/files/files_in_use.h"
#include "os/process/running_programs.h"
#include "system/installed_folder.h"

#include <string>
#include <string_view>
#include <vector>

namespace sys {

// One file held open, and who holds it.
struct HeldFile {
    std::string file;
    std::string program;  // its path, else the Restart Manager's name for it; empty when nobody could say
};

// The names of the users that count, in their order, each once: every user
// but those whose program (found among `running` by process id and start
// time) lies inside `target`. A user is named by its program's path, else
// by the Restart Manager's name for it, else by its service's short name,
// else as "process N". Pure.
std::vector<std::string> holdersOutside(const std::vector<os::FileUser>& users,
                                        const std::vector<os::RunningProgram>& running, std::string_view target);

// Every file that removing the earlier installations and emptying `target`
// would remove, app\data of each left out: files only, links neither
// entered nor listed. The earlier folders are those of foldersToRemove.
std::vector<std::string> filesOfTheOldInstallation(const InstalledFolder& target);

// Which of `files` are held open by a program outside `target`. Each file
// is opened for delete on trial; the Restart Manager is asked once for all of
// them and, when it names a program outside the target, once for each file,
// so that the program can be named beside its file.
std::vector<HeldFile> heldFiles(const std::vector<std::string>& files, std::string_view target);

// The Greek message that stops the installation: the first files with their
// programs, and how many more there are.
std::string heldFilesMessage(const std::vector<HeldFile>& held);

// The check the install sequence makes before anything is removed: the held
// files of the old installation, each also written to the run's log.
std::vector<HeldFile> findHeldFiles(const InstalledFolder& target);

}  // namespace sys
