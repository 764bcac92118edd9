// The error text of the file layer, the same on both sides; only the system's
// message differs (error_text_win32.cpp, error_text_posix.cpp).
#include "os/files/files.h"

namespace os {

common::Error fileError(std::string_view operation, std::string_view path, std::uint32_t code) {
    std::string text;
    text.reserve(operation.size() + path.size() + 64);
    text.append(operation).append(" ").append(path).append(": ").append(systemMessage(code));
    return common::Error{std::move(text), code};
}

}  // namespace os
