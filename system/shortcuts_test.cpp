#include "system/shortcuts.h"

#include "os/process/process.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

using test_support::EnvironmentOverride;

// PUBLIC's desktop, else the user's when PUBLIC is empty or gives "\Desktop".
TEST(ShortcutFolders, DesktopFallsBackToTheUsersOwn) {
    struct Case {
        std::optional<std::string> publicFolder, profile;
        const char* expected;
    } cases[] = {
        {"C:\\Users\\Public", "C:\\Users\\me", "C:\\Users\\Public\\Desktop"},
        {"C:\\Users\\Public\\", "C:\\Users\\me", "C:\\Users\\Public\\Desktop"},
        {std::nullopt, "C:\\Users\\me", "C:\\Users\\me\\Desktop"},
        {"\\", "C:\\Users\\me", "C:\\Users\\me\\Desktop"},
        {std::nullopt, std::nullopt, "Desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EnvironmentOverride environment{{"PUBLIC", c.publicFolder}, {"USERPROFILE", c.profile}};
        EXPECT_EQ(shortcutDesktopFolder(), c.expected);
    }
}

// ProgramData's Start menu, else APPDATA's.
TEST(ShortcutFolders, StartMenuBelowProgramDataElseAppData) {
    EnvironmentOverride environment{{"ProgramData", "C:\\ProgramData"}, {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"}};
    EXPECT_EQ(startMenuFolder(), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab");
    environment.set("ProgramData", std::nullopt);
    EXPECT_EQ(startMenuFolder(),
              "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab");
    environment.set("APPDATA", std::nullopt);
    EXPECT_EQ(startMenuFolder(), "Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab");
}

// The whole script for a folder full of characters the host would otherwise
// act on: every value is a single-quoted literal with its single quotes
// doubled; there is no double quote anywhere.
TEST(ShortcutScript, ExactTextWithLiteralValues) {
    const std::string target = "D:\\Εφαρμογές\\O'Brien \u2018Lab\u2019 $env:USERNAME `$(x)";
    const std::string t = "D:\\Εφαρμογές\\O''Brien \u2018\u2018Lab\u2019\u2019 $env:USERNAME `$(x)";
    const std::string desktop = "C:\\Users\\Public\\Desktop";
    const std::string menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab";
    const std::string expected =
        "$ErrorActionPreference = 'Stop'; $shell = New-Object -ComObject WScript.Shell; "
        "function Add-Shortcut($file, $target, $arguments, $folder, $description) { "
        "$link = $shell.CreateShortcut($file); $link.TargetPath = $target; $link.Arguments = $arguments; "
        "$link.WorkingDirectory = $folder; $link.Description = $description; "
        "$link.IconLocation = $target + ',0'; $link.Save() }"
        "; Add-Shortcut '" + desktop + "\\Tirvalen Lab.lnk' '" + t + "\\TirvalenLab.exe' '' '" + t + "' 'Κιόσκ εκτυπώσεων'"
        "; Add-Shortcut '" + desktop + "\\Tirvalen Lab Studio.lnk' '" + t + "\\TirvalenLab.exe' '/studio' '" + t +
        "' 'Studio παραγγελιών'"
        "; Add-Shortcut '" + menu + "\\Tirvalen Lab.lnk' '" + t + "\\TirvalenLab.exe' '' '" + t + "' 'Κιόσκ εκτυπώσεων'"
        "; Add-Shortcut '" + menu + "\\Tirvalen Lab Studio.lnk' '" + t + "\\TirvalenLab.exe' '/studio' '" + t +
        "' 'Studio παραγγελιών'"
        "; Add-Shortcut '" + menu + "\\Απεγκατάσταση.lnk' '" + t + "\\Uninstall.exe' '' '" + t + "' 'Απεγκατάσταση'";
    const std::string script = shortcutScript(target, desktop, menu);
    EXPECT_EQ(script, expected);
    EXPECT_EQ(script.find('"'), std::string::npos);
}

// One hidden run of the script host from the system folder with the four
// options and the script; the Start-menu folder is created first; the run's
// failure is returned as the launcher gives it.
TEST(CreateShortcuts, RunsTheScriptHostOnceAndReportsItsOutcome) {
    test_support::ScratchFolder root("shortcuts");
    EnvironmentOverride environment{{"PUBLIC", root / "Public"}, {"ProgramData", root / "ProgramData"}};
    std::vector<os::ProcessRequest> requests;
    common::Result<os::ProcessOutcome> outcome = os::ProcessOutcome{0, ""};
    os::setProcessRunnerForTesting([&](const os::ProcessRequest& request) {
        requests.push_back(request);
        return outcome;
    });
    const InstalledFolder target = InstalledFolder::resolve("C:\\Apps\\Lab");
    EXPECT_TRUE(createShortcuts(target).ok());
    outcome = os::ProcessOutcome{1, ""};
    auto failed = createShortcuts(target);
    outcome = common::Error{"start C:\\x\\powershell.exe: The system cannot find the file specified.", 2};
    auto notStarted = createShortcuts(target);
    os::setProcessRunnerForTesting({});

    EXPECT_TRUE(test_support::exists(startMenuFolder()));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].program, os::powershellPath());
    EXPECT_FALSE(requests[0].captureOutput);
    EXPECT_EQ(requests[0].arguments,
              (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                        shortcutScript("C:\\Apps\\Lab", root / "Public\\Desktop", startMenuFolder())}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "exit status 1");
    ASSERT_FALSE(notStarted.ok());
    EXPECT_EQ(notStarted.error().text, "start C:\\x\\powershell.exe: The system cannot find the file specified.");
}

}  // namespace
}  // namespace sys
