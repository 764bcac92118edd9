#include "os/temp_folder.h"

#include "os/environment.h"

namespace os {

std::string temporaryFolder() {
    std::string folder = environmentVariable("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace os
