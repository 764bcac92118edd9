// What the portable tree operations (files.cpp) need from each side of the
// file layer beyond os/files.h. Internal to os/.
#pragma once

#include <cstdint>

namespace os::detail {

// True when an OS error code says that the entry (or a folder on its way)
// does not exist.
bool isMissing(std::uint32_t code);

}  // namespace os::detail
