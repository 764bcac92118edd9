// The POSIX side: one user, no shell window, an interactive session.
#include "os/session/desktop_session.h"

#include <unistd.h>

namespace os {

std::string currentUserSid() { return "uid:" + std::to_string(::getuid()); }

std::optional<std::string> shellUserSid() { return std::nullopt; }

common::Result<std::string> userTemporaryFolder(std::string_view sid) {
    return common::Error{"temporary folder of " + std::string(sid) + ": no user profiles on this system"};
}

SessionFacts sessionFacts() { return SessionFacts{}; }

}  // namespace os
