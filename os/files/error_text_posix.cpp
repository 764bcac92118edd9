// The system's message for an errno value (the strerror text), and which
// values say that an entry is in use.
#include "os/files/files.h"

#include <cerrno>
#include <system_error>

namespace os {

std::string systemMessage(std::uint32_t code) {
    // system_category() reads the message thread-safely (strerror_r).
    return std::system_category().message(static_cast<int>(code));
}

bool isInUseError(const common::Error& error) { return error.code == EBUSY || error.code == ETXTBSY; }

}  // namespace os
