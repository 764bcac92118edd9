// The POSIX side of the error box: native tools and tests have no screen,
// so the text goes to standard error.
#include "os/session/error_box.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace os {

void showErrorBox(std::string_view caption, std::string_view text) {
    std::string line;
    line.append(caption).append(": ").append(text).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void showInformationBox(std::string_view caption, std::string_view text) { showErrorBox(caption, text); }

void endProcess(std::uint32_t exitCode) {
    std::_Exit(static_cast<int>(exitCode));
}

}  // namespace os
