// What the Windows-side tests of the setup program (the end-to-end tests and
// the journeys' helper) see of it from outside: its error box, and the
// registration of a WebView2 Runtime for it to find.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace stand_in {

// The setup program's error box, when one shows (its caption is the
// product's name without the version); null otherwise.
HWND findSetupErrorBox();

// The texts of the box's controls, once its message is in place: on a busy
// machine the box is visible before all its controls have their texts.
std::vector<std::string> errorBoxTexts(HWND box);

// Registers `folder` as the installed WebView2 Runtime in `hive`, in the
// 32-bit registry view as the runtime's own installer writes it.
LSTATUS registerWebViewRuntime(HKEY hive, const std::string& folder);

// Removes the runtime's registration from `hive`.
void unregisterWebViewRuntime(HKEY hive);

}  // namespace stand_in
