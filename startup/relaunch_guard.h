// What keeps the elevated relaunch from repeating itself: the system's User
// Account Control switch, and a mark that a relaunched copy finds in its
// environment. Portable: both go through the OS layer's registry and
// environment, so they run the same in native tests.
#pragma once

#include <string_view>

namespace startup {

// The environment variable that marks a copy started by the relaunch.
inline constexpr std::string_view relaunchMarkVariable = "TIRVALEN_SETUP_RELAUNCHED";

// False only when User Account Control is switched off: the DWORD "EnableLUA"
// under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System
// is 0. Then "runas" starts the program with the caller's own rights, so a
// relaunch cannot bring the rights the privilege test asks for. A missing key
// or value, or a value of another type, counts as on (the system's default).
bool userAccountControlOn();

// Sets the mark in this process's environment, so that a copy the system
// starts from it with the same environment (the relaunch when User Account
// Control does not elevate) inherits it. An elevated copy started through the
// consent prompt gets a fresh environment and never sees it.
void setRelaunchMark();

// True when this process carries the mark. The mark is removed from the
// environment either way, so no child of this process (the tools, the
// installed application) inherits it.
bool takeRelaunchMark();

}  // namespace startup
