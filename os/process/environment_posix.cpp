// Environment variables of the POSIX build (native tests and tools).
#include "os/process/environment.h"

#include <cstdlib>

namespace os {

std::string environmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::string(value) : std::string();
}

void setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
    const std::string key(name);
    if (value) {
        setenv(key.c_str(), std::string(*value).c_str(), 1);
    } else {
        unsetenv(key.c_str());
    }
}

}  // namespace os
