// The install task: one run of runInstall at a time, on a thread of its own
// beside the window's thread. The wizard's startInstall binding calls it.
#pragma once

#include "install/install_sequence.h"  // installedDir()

#include <cstddef>
#include <span>
#include <string>

namespace install {

// Starts runInstall(folderText, payload) on a new thread and returns at once.
// Before returning it resets the status record to its zero state, so a poll
// right after the start never reads an earlier run's end.
// False, with no task started and the record untouched, while an earlier run
// is still running (or when no thread can be made). `payload` must stay valid
// for the life of the process: the process may end while a run is under way,
// and nothing waits for it.
bool startInstallTask(std::string folderText, std::span<const std::byte> payload);

// True from a successful startInstallTask until that run has ended.
bool installTaskRunning();

}  // namespace install
