// The five shortcuts, made by one run of the Windows PowerShell script host.
// Decide, then do: the folders and the script are computed as text first;
// createShortcuts only creates the Start-menu folder and runs the host.
#include "system/shortcuts.h"

#include "common/path.h"
#include "common/text.h"
#include "os/process/environment.h"
#include "os/files/files.h"
#include "os/process/process.h"
#include "system/product.h"

namespace sys {

namespace {

constexpr const char* kioskDescription = "Κιόσκ εκτυπώσεων";
constexpr const char* studioDescription = "Studio παραγγελιών";
constexpr const char* uninstallName = "Απεγκατάσταση";
constexpr const char* studioArgument = "/studio";

// One statement per step, on one line, with no double-quote character: the
// script reaches the host as one command-line argument, and single-quoted
// literals are the only strings in it. 'Stop' makes the first failing
// shortcut end the run with a non-zero exit status instead of going unseen.
constexpr const char* scriptPrologue =
    "$ErrorActionPreference = 'Stop'; "
    "$shell = New-Object -ComObject WScript.Shell; "
    "function Add-Shortcut($file, $target, $arguments, $folder, $description) { "
    "$link = $shell.CreateShortcut($file); "
    "$link.TargetPath = $target; "
    "$link.Arguments = $arguments; "
    "$link.WorkingDirectory = $folder; "
    "$link.Description = $description; "
    "$link.IconLocation = $target + ',0'; "
    "$link.Save() }";

struct Shortcut {
    std::string file, program, arguments, folder, description;
};

std::string call(const Shortcut& shortcut) {
    std::string line = "; Add-Shortcut";
    for (const std::string* value :
         {&shortcut.file, &shortcut.program, &shortcut.arguments, &shortcut.folder, &shortcut.description}) {
        line.append(" ").append(common::scriptLiteral(*value));
    }
    return line;
}

}  // namespace

std::string shortcutDesktopFolder() {
    const std::string publicFolder = os::environmentVariable("PUBLIC");
    const std::string shared = common::joinPath({publicFolder, "Desktop"});
    if (publicFolder.empty() || shared == "\\Desktop") {
        return common::joinPath({os::environmentVariable("USERPROFILE"), "Desktop"});
    }
    return shared;
}

std::string startMenuFolder() {
    const std::string programData = os::environmentVariable("ProgramData");
    const std::string base = !programData.empty() ? programData : os::environmentVariable("APPDATA");
    return common::joinPath({base, startMenuSubfolder});
}

std::string shortcutScript(std::string_view target, std::string_view desktopFolder, std::string_view startMenu) {
    const std::string folder(target);
    const std::string program = common::joinPath({target, mainExecutable});
    const std::string uninstall = common::joinPath({target, uninstaller});
    const std::string kiosk = std::string(displayName) + ".lnk";
    const std::string studio = std::string(displayName) + " Studio.lnk";
    const Shortcut shortcuts[] = {
        {common::joinPath({desktopFolder, kiosk}), program, "", folder, kioskDescription},
        {common::joinPath({desktopFolder, studio}), program, studioArgument, folder, studioDescription},
        {common::joinPath({startMenu, kiosk}), program, "", folder, kioskDescription},
        {common::joinPath({startMenu, studio}), program, studioArgument, folder, studioDescription},
        {common::joinPath({startMenu, std::string(uninstallName) + ".lnk"}), uninstall, "", folder, uninstallName},
    };
    std::string script = scriptPrologue;
    for (const auto& shortcut : shortcuts) script += call(shortcut);
    return script;
}

common::Status createShortcuts(const InstalledFolder& target) {
    const std::string desktop = shortcutDesktopFolder();
    const std::string startMenu = startMenuFolder();
    // Not reported here: the three shortcuts in it then fail in the script,
    // and the run's outcome tells.
    (void)os::createFolders(startMenu);
    return os::runProcessChecked({os::powershellPath(),
                                  {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                   shortcutScript(target.text(), desktop, startMenu)}});
}

}  // namespace sys
