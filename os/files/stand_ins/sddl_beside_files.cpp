// Linked into the test builds of the setup program only: the file-security
// seam (os/files/file_security_seam.h) keeps each access list as SDDL text in a
// file beside its object, "<path>.sddl" (sddl_sidecar.h), where the tests
// and the stand-in WebView2 runtime read and write it. Wine itself would
// forget it.
#include "os/files/file_security_seam.h"
#include "os/files/stand_ins/sddl_sidecar.h"

namespace {

const bool installed = [] {
    os::setFileSecuritySeamForTesting({stand_in::writeSidecarSecurity, stand_in::readSidecarSecurity, {}});
    return true;
}();

}  // namespace
