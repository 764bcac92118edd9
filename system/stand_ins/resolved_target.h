// The installed folder of the system tests as the folder check hands it on:
// the text cleaned once, then resolved. For tests that name the target by a
// path written their own way (a POSIX path, a scratch folder's join).
#pragma once

#include "common/path.h"
#include "system/installed_folder.h"

#include <string_view>

namespace test_support {

inline sys::InstalledFolder resolvedTarget(std::string_view text) {
    return sys::InstalledFolder::resolve(common::cleanPath(text));
}

}  // namespace test_support
