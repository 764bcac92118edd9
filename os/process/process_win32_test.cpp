// The launcher with a real child: the recording stand-in reports the argv its
// C runtime parsed from the command line we built.
#include "os/process/process.h"

#include "os/files/files.h"
#include "system/stand_ins/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace os {
namespace {

using test_support::StandIns;

// Every argument arrives exactly as passed, however it had to be quoted.
TEST(RunProcessWin32, ArgumentsRoundTripThroughTheChildsRuntime) {
    StandIns standIns;
    const std::vector<std::string> arguments = {
        "plain",
        "",
        "two words",
        "tab\tinside",
        "say \"hi\"",
        "back\\slash\\",
        "C:\\Program Files\\Tirvalen Lab\\",
        "end\\\\",
        "a\\\"b",
        "\\\\\"",
        "\"",
        " leading and trailing ",
        "Φάκελος εγκατάστασης 'Ω' ‘x’",
        "$env:TEMP `n $(whoami)",
        "",
    };
    auto outcome = runProcess({systemToolPath("icacls.exe"), arguments});
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(outcome.value().exitCode, 0u);
    const auto runs = standIns.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "icacls.exe");
    EXPECT_EQ(runs[0].arguments, arguments);
}

// Standard output is captured whole and standard error is left out; the exit
// code comes back as the child set it.
TEST(RunProcessWin32, CapturesOutputAndExitCode) {
    StandIns standIns;
    standIns.writeOutput("C:\\Φάκελος");
    standIns.exitWith(3);
    auto outcome = runProcess({powershellPath(), {"-NoProfile"}, true});
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(outcome.value().exitCode, 3u);
    EXPECT_EQ(outcome.value().output, "C:\\Φάκελος");

    auto checked = runProcessChecked({powershellPath(), {}});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().text, "exit status 3");
}

// Large exit codes (crash statuses) read in hexadecimal.
TEST(RunProcessWin32, LargeExitCodeInHexadecimal) {
    StandIns standIns;
    standIns.exitWith(0xC0000135u);
    auto checked = runProcessChecked({systemToolPath("taskkill.exe"), {"/IM", "TirvalenLab.exe", "/F"}});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().text, "exit status 0xc0000135");
    EXPECT_EQ(standIns.runs().at(0).arguments, (std::vector<std::string>{"/IM", "TirvalenLab.exe", "/F"}));
}

// A program that is not there: the error names it and gives the system's reason.
TEST(RunProcessWin32, MissingProgramIsNamed) {
    StandIns standIns;
    const std::string missing = standIns.systemFolder() + "\\WindowsPowerShell\\v2.0\\powershell.exe";
    auto outcome = runProcess({missing, {}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "start " + missing + ": " + systemMessage(3));  // ERROR_PATH_NOT_FOUND
    EXPECT_EQ(outcome.error().code, 3u);
}

// The detached start runs the program in the given folder and does not wait.
TEST(StartDetachedWin32, RunsInTheWorkingFolder) {
    StandIns standIns;
    test_support::ScratchFolder work("detached");
    ASSERT_TRUE(startDetached(systemToolPath("icacls.exe"), work.path()).ok());
    std::vector<test_support::Recording> runs;
    // The child runs on its own; give it time to write its record.
    for (int i = 0; i < 200 && runs.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runs = standIns.runs();
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].arguments.empty());
    EXPECT_EQ(common::comparisonForm(runs[0].folder), common::comparisonForm(work.path()));

    auto failed = startDetached(standIns.systemFolder() + "\\missing.exe", work.path());
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text.starts_with("start " + standIns.systemFolder() + "\\missing.exe: "));
}

#ifdef TIRVALEN_TOOL_RUNNER
// Runs tool_runner in `mode` on the stand-in icacls.exe, which records itself
// and then sleeps for two minutes; answers the stand-in's process, opened
// once the runner has ended, or null when it is already gone.
HANDLE childLeftBehind(const char* mode, StandIns& standIns) {
    test_support::EnvironmentOverride slow{{"TIRVALEN_SLEEP_MS", std::string("120000")}};
    std::string runner = TIRVALEN_TOOL_RUNNER;
    std::replace(runner.begin(), runner.end(), '/', '\\');
    runner = "Z:" + runner;
    const std::string record = standIns.systemFolder() + "\\..\\runs.jsonl";
    auto ran = runProcess({runner, {mode, systemToolPath("icacls.exe"), record}});
    EXPECT_TRUE(ran.ok());
    if (!ran.ok()) return nullptr;
    EXPECT_EQ(ran.value().exitCode, 0u) << "the tool did not start";
    const auto runs = standIns.runs();
    EXPECT_EQ(runs.size(), 1u);
    const std::string text = test_support::readFile(record);
    const auto pid = nlohmann::json::parse(text.substr(0, text.find('\n')))["pid"].get<unsigned long>();
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
}

// The setup program ends while its install task waits for a slow tool: the
// tool, and whatever it started, ends with it instead of running on.
TEST(RunProcessWin32, ToolsEndWithTheSetupProgram) {
    StandIns standIns;
    HANDLE tool = childLeftBehind("wait", standIns);
    if (tool != nullptr) {
        // An event, not a guess: the system ends the tool as the runner ends;
        // the bound only keeps a broken build from hanging.
        const DWORD waited = WaitForSingleObject(tool, 60000);
        EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the tool outlived the setup program";
        if (waited != WAIT_OBJECT_0) TerminateProcess(tool, 1);
        CloseHandle(tool);
    }
}

// The installed application started at the end is no tool: it goes on.
TEST(StartDetachedWin32, OutlivesTheSetupProgram) {
    StandIns standIns;
    HANDLE application = childLeftBehind("detached", standIns);
    ASSERT_NE(application, nullptr) << "the application ended with the setup program";
    EXPECT_EQ(WaitForSingleObject(application, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(application, 0);
    CloseHandle(application);
}
#endif

}  // namespace
}  // namespace os
