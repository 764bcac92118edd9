// The nine native functions the wizard page calls, as a table for the
// bridge. Each answers in a line or two or hands over to its owner; what they
// reach (folders, installation, status, program start) comes in through
// NativeServices so the table runs in tests without touching the system.
#pragma once

#include "wizard/bridge/bridge.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

struct NativeServices {
    std::function<std::string()> defaultDir;
    std::function<std::string()> findInstalledDir;
    std::function<std::string(std::string_view start)> browseDir;
    // Starts the installation into the folder text on a task of its own and
    // returns at once; false when it was not started.
    std::function<bool(const std::string& folderText)> startInstall;
    std::function<std::string()> installStatus;  // the status record's JSON text
    std::function<std::string()> installedDir;   // empty until a run has registered the application
    // Starts a program with its window shown, not waited for.
    std::function<common::Status(const std::string& program, const std::string& workingFolder)> startProgram;
    // Asks the loop to end: dispatches the termination to the window's thread.
    std::function<void()> endWizard;
    std::string version;
    std::string termsText;
};

// The nine functions in the order they are bound: defaultDir, appVersion,
// existingInstall, licenseText, browseDir, startInstall, getInstallStatus,
// finish, quit. None reports a failure of its own.
std::vector<NativeFunction> nativeFunctions(NativeServices services);

}  // namespace wizard
