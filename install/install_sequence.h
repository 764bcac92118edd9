// One whole installation into the folder the user chose: folder check, the
// target made and secured (nothing is removed before it is), stopping the
// running application, removing earlier installations, the wipe, unpacking,
// shortcuts, uninstall entry and folder rights. Everything
// it has to tell goes out through the status record (wizard/install_status.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace install {

// Runs the installation of `payload` (a zip archive) into the folder named by
// `folderText`, exactly as the page sent it. Publishes each stage and ends
// with one final status (done set): 100 on success, or percent 0 with the
// failure text. True when the run ended with the success status (the
// unattended installation turns that into its exit code; the wizard reads
// only the status). Throws nothing of its own; nothing is rolled back after a
// failure. Waits for every child process it starts.
bool runInstall(std::string_view folderText, std::span<const std::byte> payload);

// The target folder of the last run that registered the application, empty
// until one has. Written by a run just before its final status.
std::string installedDir();

}  // namespace install
