#include "system/permissions.h"

#include "os/process.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

using test_support::ScratchFolder;

// The build setting's folders below the target (default: app\data only).
TEST(UserWritableFolders, BelowTheTarget) {
    EXPECT_EQ(userWritableFolders("C:\\Program Files\\Tirvalen Lab"),
              std::vector<std::string>{"C:\\Program Files\\Tirvalen Lab\\app\\data"});
}

class GrantTest : public ::testing::Test {
protected:
    // After any links are made: making them may itself start a program.
    void recordRuns() {
        os::setProcessRunnerForTesting([this](const os::ProcessRequest& request) {
            requests.push_back(request);
            return common::Result<os::ProcessOutcome>(os::ProcessOutcome{5, ""});
        });
    }
    void TearDown() override { os::setProcessRunnerForTesting({}); }

    ScratchFolder root{"grant"};
    std::vector<os::ProcessRequest> requests;
};

// icacls from the system folder grants Users Modify, inherited, on the data
// folder and everything below it; a failing icacls changes nothing.
TEST_F(GrantTest, GrantsOnTheDataFolder) {
    const std::string target = root / "Tirvalen Lab";
    ASSERT_TRUE(os::createFolders(target + "\\app\\data").ok());
    recordRuns();
    grantUsersModify(target);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, os::systemToolPath("icacls.exe"));
    EXPECT_EQ(requests[0].arguments,
              (std::vector<std::string>{target + "\\app\\data", "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T"}));
}

// No data folder (skipped, not created), or one that is a link, reached
// through a link or holding one: no grant, since it would land on the link's
// target.
TEST_F(GrantTest, SkipsMissingFoldersAndLinks) {
    ASSERT_TRUE(os::createFolders(root / "elsewhere\\data").ok());
    ASSERT_TRUE(os::createFolders(root / "linked-data\\app").ok());
    ASSERT_TRUE(os::createFolders(root / "linked-app").ok());
    ASSERT_TRUE(os::createFolders(root / "link-inside\\app\\data\\photos").ok());
    const bool linked =
        test_support::makeFolderLink(root / "elsewhere\\data", root / "linked-data\\app\\data") &&
        test_support::makeFolderLink(root / "elsewhere", root / "linked-app\\app") &&
        test_support::makeFolderLink(root / "elsewhere", root / "link-inside\\app\\data\\photos\\planted");
    recordRuns();
    grantUsersModify(root / "missing");
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(test_support::exists(root / "missing\\app\\data"));
    if (!linked) GTEST_SKIP() << "no folder links here";
    grantUsersModify(root / "linked-data");
    grantUsersModify(root / "linked-app");
    grantUsersModify(root / "link-inside");
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace sys
