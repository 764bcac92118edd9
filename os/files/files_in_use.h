// Whether other processes use files that are about to be removed: a trial
// open for delete, and the Restart Manager's list of the processes that use
// a set of files. The decisions on what the answers mean live in
// system/files_in_use.h; this side only asks the system.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Opens the file for delete access and shares nothing, then closes it at
// once. Fails with a sharing violation (os::isInUseError, files.h) while any other handle
// is open on it for reading, writing or delete; a file that is only mapped
// as a program's image opens. POSIX has no share modes: there it only checks
// that the file can be reached. Error: "open PATH: MESSAGE".
common::Status tryOpenForDelete(std::string_view path);

// One process that the Restart Manager lists among the users of files.
struct FileUser {
    std::uint32_t processId = 0;
    std::uint64_t started = 0;     // its creation time (FILETIME), which with the id names it
    std::string appName;           // the Restart Manager's name for it (a window's title, a service's name)
    std::string serviceName;       // the short name, for a service
    std::uint32_t applicationType = 0;  // RM_APP_TYPE
};

// The processes the Restart Manager lists as using any of `files` (full
// paths), or nothing when it cannot be asked or a call fails (no
// rstrtmgr.dll in System32, the session refused). POSIX: nothing.
std::optional<std::vector<FileUser>> restartManagerFileUsers(const std::vector<std::string>& files);

// Tests only: answers in place of the Restart Manager (Wine's only
// pretends: every session it starts lists no process). An empty function
// restores the system's answer.
using FileUsersLookup = std::function<std::optional<std::vector<FileUser>>(const std::vector<std::string>& files)>;
void setFileUsersLookupForTesting(FileUsersLookup lookup);

// The Restart Manager's answer, or the test's when one is set.
std::optional<std::vector<FileUser>> fileUsers(const std::vector<std::string>& files);

}  // namespace os
