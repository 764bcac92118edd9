// Environment variables of the current process, as UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The value of the variable, or the empty text when it is not set (an empty
// and an unset variable read the same). On Windows the UTF-16 value is read
// with GetEnvironmentVariableW, so Greek and other non-ASCII text survives.
std::string environmentVariable(std::string_view name);

// Sets the variable to `value` for this process and the children it starts
// afterwards, or removes it when `value` is std::nullopt. The installer
// changes only its own relaunch mark (startup/relaunch_guard.h); tests use it
// to set up the variables the code under test reads.
void setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value);

}  // namespace os
