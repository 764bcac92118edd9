// The product's fixed names, shared by every module that places, finds or
// removes the application: folder names, program names, the uninstall key.
// (Namespace "sys": a namespace named "system" would clash with the C library's system().)
#pragma once

namespace sys {

inline constexpr const char* displayName = "Tirvalen Lab";
inline constexpr const char* publisher = "Tirvalen";
inline constexpr const char* mainExecutable = "TirvalenLab.exe";
inline constexpr const char* uninstaller = "Uninstall.exe";
// Below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, 64-bit view.
inline constexpr const char* uninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TirvalenLab";
// Below the all-users (ProgramData) or the user's (APPDATA) application data folder.
inline constexpr const char* startMenuSubfolder = "Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab";
// The user-data folder inside the installed folder's "app" folder.
inline constexpr const char* appFolderName = "app";
inline constexpr const char* dataFolderName = "data";

}  // namespace sys
