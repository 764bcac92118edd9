// Environment variables of the current process, as UTF-8 text. Reading only;
// the setter exists for tests that need a variable set, changed or removed.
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
// afterwards, or removes it when `value` is empty (std::nullopt). For tests:
// the installer itself never changes its environment.
void setEnvironmentVariableForTesting(std::string_view name, std::optional<std::string_view> value);

}  // namespace os
