// The entry in the Windows list of installed programs: thirteen values under
// the uninstall key, HKEY_LOCAL_MACHINE first, HKEY_CURRENT_USER when the
// machine hive refuses, with the installed size in KiB.
#pragma once

#include "common/result.h"
#include "system/installed_folder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// One value of the entry: a string (REG_SZ) or a number (REG_DWORD).
struct UninstallValue {
    std::string name;
    bool isNumber = false;
    std::string text;
    std::uint32_t number = 0;
};

// The twelve values before "EstimatedSize", in the order they are written.
// Pure.
std::vector<UninstallValue> uninstallValues(std::string_view target);

// Deletes the key in both hives (failures ignored), creates it under
// HKEY_LOCAL_MACHINE or, failing that, HKEY_CURRENT_USER, and writes the
// twelve values for the installed folder's text and "EstimatedSize"
// (dirSizeKB through estimatedSizeDword). A failed write is skipped and
// logged with the value's name and the error. Error only when the key cannot
// be created in either hive: the HKEY_CURRENT_USER failure, its text the
// system's message.
common::Status writeUninstallKey(const InstalledFolder& target);

// The same, with "EstimatedSize" given (KiB, through estimatedSizeDword)
// rather than worked out by walking the tree.
common::Status writeUninstallKey(const InstalledFolder& target, std::int64_t sizeKB);

// "EstimatedSize" for `kib` KiB: the count, clamped to the largest DWORD
// (4 TiB and more) and to 0 below.
std::uint32_t estimatedSizeDword(std::int64_t kib);

// The installed folder's size in KiB without reading the installation back:
// `payloadBytes`, what the payload put outside app\data
// (install::payloadBytesOutsideData), plus everything in the user-data folder
// app\data, walked as dirSizeKB walks (user data from an earlier version
// included). Never fails.
std::int64_t installedSizeKB(const InstalledFolder& target, std::uint64_t payloadBytes);

// The total length of the files in the tree at `folder` (links not
// followed, unreadable entries counted as 0), divided by 1024. Never fails.
std::int64_t dirSizeKB(std::string_view folder);

}  // namespace sys
