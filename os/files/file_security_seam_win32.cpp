// The one instance of the file-security seam (os/files/file_security_seam.h).
#include "os/files/file_security_seam.h"

#include <utility>

namespace os {

namespace {

FileSecuritySeamForTesting& seamInstance() {
    static FileSecuritySeamForTesting seam;
    return seam;
}

}  // namespace

void setFileSecuritySeamForTesting(FileSecuritySeamForTesting seam) { seamInstance() = std::move(seam); }

const FileSecuritySeamForTesting& fileSecuritySeam() { return seamInstance(); }

}  // namespace os
