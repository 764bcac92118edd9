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

// The access lists of a machine-wide runtime's Application folder (the
// version folder's parent), version folder, EBWebView, x64 and web-view DLL
// as the setup program is to see them. Wine keeps none,
// so they are handed over beside the files (os/files/stand_ins/sddl_beside_files.cpp,
// linked into the program that registers).
enum class RuntimeSecurity {
    programFiles,   // what an installer's files in Program Files get
    usersMayWrite,  // the same, but the Users group may modify the version folder
    usersMayWriteApplication,  // the same, but the Users group may modify the Application folder
    asWineReports,  // none handed over for the version folder and below: the setup program reads Wine's own
};

// Registers `folder` as the installed WebView2 Runtime in `hive`, in the
// 32-bit registry view as the runtime's own installer writes it. Under
// HKEY_LOCAL_MACHINE its files are given `security` as well (a per-user
// runtime is refused unseen).
LSTATUS registerWebViewRuntime(HKEY hive, const std::string& folder,
                               RuntimeSecurity security = RuntimeSecurity::programFiles);

// Hands the access lists of the runtime in the version folder `folder` over
// to the setup program (or, asWineReports, takes them back).
LSTATUS secureRuntimeFiles(const std::string& folder, RuntimeSecurity security);

// The runtime's registry values, in the 32-bit view; an empty text is a
// value not written.
struct RuntimeRegistration {
    std::string clientStateFolder;   // ClientState, EBWebView
    std::string clientStateVersion;  // ClientState, pv
    std::string clientsVersion;      // Clients, pv
    std::string clientsLocation;     // Clients, location
};

// Writes the values given, and only those, into `hive`.
LSTATUS writeRuntimeRegistration(HKEY hive, const RuntimeRegistration& registration);

// Removes the runtime's registrations (Clients and ClientState) from `hive`.
void unregisterWebViewRuntime(HKEY hive);

}  // namespace stand_in
