// The wizard window phase: writes the page file, opens the web-view window,
// binds the nine native functions, loads the page and runs the message loop.
// It holds no wizard logic of its own; the page drives the steps.
#pragma once

#include "common/result.h"
#include "os/security/private_items.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wizard {

// Runs the whole window phase on the calling thread, which must be the
// process's main thread, already a single-threaded COM apartment. Returns
// once the loop has ended (finish, quit or the window closed) and the window
// has been destroyed; the process then ends with exit code 0. Ends early only
// through startup::fatal (page file not written, no usable web-view runtime).
// `payload` is handed unchanged to each installation that the page starts; it
// must stay valid for the life of the process. `proposedFolder`, when given
// (the /DIR of a command line that opened the wizard), is what defaultDir
// answers, so the folder field starts with it.
void runWizardWindow(std::span<const std::byte> payload,
                     const std::optional<std::string>& proposedFolder = std::nullopt);

// The window phase's first two steps, on their own for tests.
//
// Writes the page, byte for byte, into a file created anew at `path` (an
// entry already there, an earlier run's file or a link planted in the
// temporary folder, is removed, never written through) with rights that let
// only SYSTEM and Administrators write it and the browser's user
// `browserUserSid` read it (os::browserItemSecurity), and holds it open,
// readable only, for as long as the result lives. The error holds the failed
// operation, the path and the system's reason.
common::Result<std::unique_ptr<os::HeldItem>> writePageFile(const std::string& path, std::string_view browserUserSid);

// How long removeOldDataFolder waits, and how often it tries meanwhile.
struct DataFolderWait {
    std::chrono::milliseconds limit{15000};
    std::chrono::milliseconds every{250};
};

// Removes the web view's data folder that an earlier run left at `path`,
// trying again while the removal fails because an entry is in use
// (os::isInUseError), until `wait.limit` has passed: the browser processes
// of a run that has just ended keep files in it open until they have all
// exited, which takes a moment after the earlier window closed. Any other
// failure (access denied, a protected entry) ends it at once: waiting does
// not change it. A missing folder is no failure. The wait and its end are
// logged. Error: the last removal's, naming the entry that could not be
// removed.
common::Status removeOldDataFolder(const std::string& path, DataFolderWait wait = {});

// Makes the web view's data folder at `path` anew and holds it: whatever is
// there (an earlier run's folder, a link) is removed, not followed, and the
// folder used is the one this call created, which the browser's user
// `browserUserSid` may fill. When something reappears at the path each time,
// an error after a few tries.
common::Result<std::unique_ptr<os::HeldItem>> prepareDataFolder(const std::string& path,
                                                                std::string_view browserUserSid);

}  // namespace wizard
