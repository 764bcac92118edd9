// The script host's command line, as the stand-in powershell.exe's C runtime
// parsed it.
#include "system/shortcuts.h"

#include "os/files/files.h"
#include "os/process/process.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

using test_support::StandIns;

// The script arrives as one argument, unchanged, after the four options.
TEST(CreateShortcutsWin32, ScriptHostReceivesTheExactArguments) {
    StandIns standIns;
    test_support::ScratchFolder root("shortcuts");
    test_support::EnvironmentOverride environment{{"PUBLIC", root / "Public"}, {"ProgramData", root / "ProgramData"}};
    const std::string target = "C:\\Εφαρμογές\\O'Brien \u2019s Lab $HOME";
    ASSERT_TRUE(createShortcuts(InstalledFolder::resolve(target)).ok());
    const auto runs = standIns.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "powershell.exe");
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                                           shortcutScript(target, root / "Public\\Desktop",
                                                                          startMenuFolder())}));
}

// A failing host gives its exit status; a missing one names its path.
TEST(CreateShortcutsWin32, FailuresOfTheHost) {
    StandIns standIns;
    test_support::ScratchFolder root("shortcuts");
    test_support::EnvironmentOverride environment{{"ProgramData", root / "ProgramData"}};
    standIns.exitWith(0xC0000005u);
    const InstalledFolder target = InstalledFolder::resolve("C:\\Apps\\Lab");
    auto crashed = createShortcuts(target);
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error().text, "exit status 0xc0000005");

    ASSERT_TRUE(os::removeEntry(os::powershellPath()).ok());
    auto missing = createShortcuts(target);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "start " + os::powershellPath() + ": " + os::systemMessage(2));
}

}  // namespace
}  // namespace sys
