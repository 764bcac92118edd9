// The system's message for an errno value (the strerror text).
#include "os/files/files.h"

#include <system_error>

namespace os {

std::string systemMessage(std::uint32_t code) {
    // system_category() reads the message thread-safely (strerror_r).
    return std::system_category().message(static_cast<int>(code));
}

}  // namespace os
