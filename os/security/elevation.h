// What start-up asks the system about the process's rights, and the elevated
// relaunch of the setup program. Decisions are made by the caller; this layer
// only asks and launches.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// The privilege test: true when HKEY_LOCAL_MACHINE\SOFTWARE opens with
// KEY_WRITE (0x20006), options 0. The key is closed at once; nothing is
// written. Any failure of the open (usually access denied) gives false.
// POSIX: true for the superuser.
bool machineSoftwareKeyWritable();

// True when the process token says it is elevated (TokenElevation); false
// when it is not or when the token cannot be read. POSIX: the superuser.
bool tokenElevated();

// The full path of the running program (the module file name of the
// process), UTF-8. Error text: "GetModuleFileNameW: MESSAGE".
common::Result<std::string> ownExecutablePath();

// ShellExecuteW of shell32.dll, loaded from System32 at the time of the call:
// no owner window, operation "runas", `program` as the file, `parameters`
// (the command line after the program's name; empty: none), no working
// folder, SW_SHOWNORMAL (1). Returns ShellExecuteW's answer, which means
// success only when greater than 32; 0 when shell32.dll or its export cannot
// be had. POSIX: always 0 (there is no elevation prompt).
std::intptr_t launchElevated(std::string_view program, std::string_view parameters = {});

}  // namespace os
