// The icacls command line, as the stand-in icacls.exe's C runtime parsed it.
#include "system/permissions.h"

#include "os/files.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

// One icacls run with the data folder (blanks and Greek in its path) and the grant.
TEST(GrantUsersModifyWin32, IcaclsReceivesTheExactArguments) {
    test_support::StandIns standIns;
    standIns.exitWith(1332);  // "No mapping between account names and security IDs": ignored
    test_support::ScratchFolder root("grant");
    const std::string target = root / "Εφαρμογές\\Tirvalen Lab";
    ASSERT_TRUE(os::createFolders(target + "\\app\\data").ok());
    grantUsersModify(target);
    const auto runs = standIns.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "icacls.exe");
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{target + "\\app\\data", "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T"}));
}

}  // namespace
}  // namespace sys
