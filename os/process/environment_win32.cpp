// Environment variables through the UTF-16 Win32 calls, so that values with
// Greek or other non-ASCII text arrive intact.
#include "os/process/environment.h"

#include "common/text.h"

#include <windows.h>

namespace os {

std::string environmentVariable(std::string_view name) {
    const std::wstring wideName = common::toUtf16(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};  // unset (ERROR_ENVVAR_NOT_FOUND) or empty: both read as empty
        if (length < value.size()) {
            value.resize(length);
            return common::toUtf8(value);
        }
        // Too small: `length` is the size needed, terminating NUL included.
        value.assign(length, L'\0');
    }
}

void setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
    const std::wstring wideName = common::toUtf16(name);
    if (value) {
        SetEnvironmentVariableW(wideName.c_str(), common::toUtf16(*value).c_str());
    } else {
        SetEnvironmentVariableW(wideName.c_str(), nullptr);
    }
}

}  // namespace os
