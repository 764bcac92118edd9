// The trust decision over security descriptors written as SDDL, the way
// Windows shows what it keeps on the runtime's folders and files.
#include "webview/webview2_trust_win32.h"

#include "common/text.h"
#include "os/win/handle_win32.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <optional>
#include <string>

namespace {

using webview::ObjectKind;
using webview::untrustedWriter;

const std::string trustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string aUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

// The access list of a folder in Program Files: full control for
// TrustedInstaller, SYSTEM and Administrators (and of what is made inside,
// inherit-only), read and execute for Users and the app packages, full
// control of what is made inside for its maker (CREATOR OWNER).
const std::string programFiles = "D:PAI(A;;FA;;;" + trustedInstaller + ")(A;CIIO;GA;;;" + trustedInstaller + ")"
                                 "(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
                                 "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)";

std::optional<std::string> decide(const std::string& sddl, ObjectKind kind) {
    os::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(common::toUtf16(sddl).c_str(), SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
        ADD_FAILURE() << "not SDDL: " << GetLastError();
        return "not SDDL";
    }
    return untrustedWriter(descriptor.get(), kind);
}

// Each descriptor, expected: trusted (no reason) or refused with the reason
// that names the SID and the right.
TEST(WebView2Trust, RefusesWhatOthersThanTheSystemCanChange) {
    const struct {
        const char* name;
        std::string sddl;
        ObjectKind kind;
        std::optional<std::string> reason;
    } cases[] = {
        {"Program Files, owner TrustedInstaller", "O:" + trustedInstaller + programFiles, ObjectKind::folder, {}},
        {"Program Files, owner SYSTEM", "O:SY" + programFiles, ObjectKind::folder, {}},
        {"Program Files, owner Administrators", "O:BA" + programFiles, ObjectKind::file, {}},
        {"inherited entries", "O:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GA;;;CO)",
         ObjectKind::folder, {}},
        {"owner a user", "O:" + aUser + programFiles, ObjectKind::folder,
         "owner " + aUser + " is not SYSTEM, Administrators or TrustedInstaller"},
        {"no owner", programFiles, ObjectKind::folder, "has no owner"},
        {"Users may add files", "O:SY" + programFiles + "(A;;0x2;;;BU)", ObjectKind::folder,
         "grants write (FILE_ADD_FILE) to S-1-5-32-545"},
        {"Users may write the file", "O:SYD:(A;;FA;;;SY)(A;;FRFW;;;BU)", ObjectKind::file,
         "grants write (FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES) to S-1-5-32-545"},
        {"Authenticated Users generic all", "O:SYD:(A;;FA;;;SY)(A;;GA;;;AU)", ObjectKind::folder,
         "grants write (GENERIC_ALL) to S-1-5-11"},
        {"Everyone generic write", "O:SYD:(A;;FA;;;SY)(A;;GRGW;;;WD)", ObjectKind::folder,
         "grants write (GENERIC_WRITE) to S-1-1-0"},
        {"a user may delete children", "O:SYD:(A;;FA;;;SY)(A;;0x40;;;" + aUser + ")", ObjectKind::folder,
         "grants write (FILE_DELETE_CHILD) to " + aUser},
        {"Users may change the access list", "O:SYD:(A;;FA;;;SY)(A;;0x40000;;;BU)", ObjectKind::folder,
         "grants write (WRITE_DAC) to S-1-5-32-545"},
        {"no access list at all", "O:SY", ObjectKind::file, "has no access list: everyone has full access"},
        {"Users write, inherit-only", "O:SYD:(A;;FA;;;SY)(A;OICIIO;GA;;;BU)", ObjectKind::folder, {}},
        {"a deny entry for Users", "O:SYD:(D;;FA;;;BU)(A;;FA;;;SY)", ObjectKind::folder, {}},
        {"a deny entry does not cancel a grant", "O:SYD:(D;;FW;;;BU)(A;;FA;;;SY)(A;;FW;;;BU)", ObjectKind::file,
         "grants write (FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES) to S-1-5-32-545"},
        {"CREATOR OWNER and OWNER RIGHTS", "O:SYD:(A;;FA;;;SY)(A;;FA;;;CO)(A;;FA;;;S-1-3-4)", ObjectKind::folder, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide(c.sddl, c.kind), c.reason);
    }
}

// A NULL access list (present, but no list), built as such: Wine reads
// "D:NO_ACCESS_CONTROL" as an empty list. Refused: it lets everyone in.
TEST(WebView2Trust, RefusesANullAccessList) {
    os::LocalMemory<PSID> system;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", system.put()));
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system.get(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_EQ(untrustedWriter(&descriptor, ObjectKind::folder), "has no access list: everyone has full access");
}

}  // namespace
