#include "os/session/temp_folder.h"

#include "os/process/environment.h"

namespace os {

std::string temporaryFolder() {
    std::string folder = environmentVariable("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace os
