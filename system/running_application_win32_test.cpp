// The stop before an installation against real processes under Wine: copies
// of a program that waits until it is ended stand in for the launcher, the
// PHP server it starts and other programs.
#include "system/running_application.h"

#include "common/text.h"
#include "os/process/process.h"
#include "os/process/running_programs.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sys {
namespace {

using test_support::readFile;
using test_support::writeFile;

std::string sleeperPath() {
    std::string path = TIRVALEN_SLEEPER;
    if (path.starts_with("/")) {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// The ids of the running processes whose program is `path` (any case).
std::vector<std::uint32_t> runningFrom(const std::string& path) {
    std::vector<std::uint32_t> ids;
    for (const os::RunningProgram& program : os::runningPrograms()) {
        if (common::toLower(program.programPath) == common::toLower(path)) ids.push_back(program.id);
    }
    return ids;
}

bool waitUntilRunning(const std::vector<std::string>& paths) {
    for (int i = 0; i < 600; ++i) {
        if (std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return !runningFrom(p).empty(); })) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The launcher with the helper it started from elsewhere, and a server run
// from the installed folder on its own, all end, and the stop returns only
// after they have; a program elsewhere that none of them started runs on.
TEST(StopRunningApplicationWin32, EndsTheTreesAndWhatRunsFromTheFolder) {
    test_support::ScratchFolder root("stop");
    const std::string target = root / "Tirvalen Lab";
    const std::string launcher = target + "\\TirvalenLab.exe";
    const std::string server = target + "\\php\\php-cgi.exe";
    const std::string helper = root / "elsewhere\\helper.exe";
    const std::string unrelated = root / "other\\unrelated.exe";
    const std::string sleeper = readFile(sleeperPath());
    ASSERT_FALSE(sleeper.empty());
    for (const std::string& copy : {launcher, server, helper, unrelated}) {
        ASSERT_TRUE(os::createFolders(copy.substr(0, copy.rfind('\\'))));
        ASSERT_TRUE(writeFile(copy, sleeper));
    }
    {
        test_support::EnvironmentOverride child{{"TIRVALEN_SLEEPER_CHILD", helper}};
        ASSERT_TRUE(os::startDetached(launcher, root.path()));
    }
    ASSERT_TRUE(os::startDetached(server, root.path()));
    ASSERT_TRUE(os::startDetached(unrelated, root.path()));
    ASSERT_TRUE(waitUntilRunning({launcher, server, helper, unrelated}));

    // The target written otherwise than the programs' paths.
    stopRunningApplication(InstalledFolder::resolve(target + "."));

    for (const std::string& ended : {launcher, server, helper}) {
        SCOPED_TRACE(ended);
        EXPECT_TRUE(runningFrom(ended).empty());
    }
    const std::vector<std::uint32_t> still = runningFrom(unrelated);
    EXPECT_EQ(still.size(), 1u);
    EXPECT_TRUE(os::endPrograms(still, std::chrono::seconds(10)).empty());
}

}  // namespace
}  // namespace sys
