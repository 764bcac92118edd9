// The five shortcuts of an installation (kiosk and studio on a desktop; the
// same two and the uninstaller in the Start-menu folder), made by one run of
// the Windows PowerShell script host through WScript.Shell. The script is
// composed here, as text, and its values enter it only as single-quoted
// literals; it holds no double-quote character.
#pragma once

#include "common/result.h"
#include "system/installed_folder.h"

#include <string>
#include <string_view>

namespace sys {

// PUBLIC + "Desktop"; USERPROFILE + "Desktop" when PUBLIC is empty or the
// joined path is exactly "\Desktop".
std::string shortcutDesktopFolder();

// ProgramData + "Microsoft\Windows\Start Menu\Programs\Tirvalen Lab", or the
// same below APPDATA when ProgramData is empty.
std::string startMenuFolder();

// The script that makes the five shortcuts for the target folder in the
// given desktop and Start-menu folders. Pure.
std::string shortcutScript(std::string_view target, std::string_view desktopFolder,
                           std::string_view startMenuFolder);

// Creates the Start-menu folder (failure ignored: the script's outcome
// decides), then runs powershell.exe from the system folder with
// "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command" and the script for
// the installed folder's text, hidden, and waits. None when the host ran and
// ended with 0; otherwise the launcher's failure ("start ...: ..." or "exit
// status N").
common::Status createShortcuts(const InstalledFolder& target);

}  // namespace sys
