// Start-up decisions against a recording platform: what runs, which error
// box shows, with which exit code.
#include "startup/start_sequence.h"

#include "common/run_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace startup {
namespace {

const std::string programNotFound = "Δεν βρέθηκε το πρόγραμμα εγκατάστασης.";
const std::string approvalNeeded = "Η εγκατάσταση στο Program Files χρειάζεται έγκριση διαχειριστή.";
const std::string packageMissing =
    "Λείπει το πακέτο εγκατάστασης. Χρησιμοποίησε το TirvalenLab-Setup.exe που φτιάχνει το pack.py.";

// Answers as configured and records every action start-up takes.
class FakePlatform final : public StartupPlatform {
public:
    bool admin = true;
    bool elevated = false;
    bool uacOn = true;
    bool marked = false;  // started by a relaunch
    bool pathKnown = true;
    std::intptr_t shellExecuteAnswer = 42;
    ExitCode wizardExitCode = ExitCode::success;
    std::vector<std::byte> payloadData = std::vector<std::byte>(5000);

    std::vector<std::string> relaunched;       // programs handed to the elevation prompt
    int wizardRuns = 0;
    std::size_t wizardPayloadSize = 0;
    std::vector<std::string> errorBoxes;       // messages of fatal
    std::vector<std::string> calls;            // every question and action, in order

    os::SessionFacts sessionFacts;

    os::SessionFacts session() override { return note("session"), sessionFacts; }
    bool isAdmin() override { return note("isAdmin"), admin; }
    bool tokenElevated() override { return note("tokenElevated"), elevated; }
    bool userAccountControlOn() override { return note("userAccountControlOn"), uacOn; }
    bool takeRelaunchMark() override { return note("takeRelaunchMark"), std::exchange(marked, false); }
    void setRelaunchMark() override { note("setRelaunchMark"), marked = true; }
    void giveUpInstanceMark() override { note("giveUpInstanceMark"); }
    common::Result<std::string> ownExecutablePath() override {
        note("ownExecutablePath");
        if (!pathKnown) return common::Error{"GetModuleFileNameW: failed", 1};
        return std::string("C:\\Users\\Μαρία\\Downloads\\TirvalenLab-Setup.exe");
    }
    std::intptr_t launchElevated(const std::string& program) override {
        note("launchElevated");
        relaunched.push_back(program);
        return shellExecuteAnswer;
    }
    std::span<const std::byte> payload() override { return note("payload"), payloadData; }
    ExitCode runWizard(std::span<const std::byte> payload) override {
        note("runWizard");
        ++wizardRuns;
        wizardPayloadSize = payload.size();
        return wizardExitCode;
    }
    void fatal(std::string_view message) override {
        note("fatal");
        errorBoxes.emplace_back(message);
    }

private:
    void note(const char* call) { calls.emplace_back(call); }
};

// Administrator with a real payload: straight to the wizard with the whole payload, exit code 0.
TEST(RunStartup, AdministratorWithPayloadRunsTheWizard) {
    FakePlatform platform;
    EXPECT_EQ(runStartup(platform), ExitCode::success);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"takeRelaunchMark", "session", "isAdmin", "payload", "runWizard"}));
    EXPECT_EQ(platform.wizardPayloadSize, 5000u);
    EXPECT_TRUE(platform.errorBoxes.empty());
    // The wizard's own exit code (a wizard that switches opened answers 1602 or 1603) is the process's.
    platform.wizardExitCode = ExitCode::cancelled;
    EXPECT_EQ(runStartup(platform), ExitCode::cancelled);
}

// Without a desktop (LocalSystem, session 0, a window station no screen
// shows) nothing more is asked or done: no relaunch, no wizard, no error box,
// exit code 1, whatever the rights and the payload.
TEST(RunStartup, WithoutADesktopEndsWithExitCode1AndNoBox) {
    struct Lines final : common::LogSink {
        std::vector<std::string> lines;
        void write(std::string_view line) noexcept override { lines.emplace_back(line); }
    };
    const auto log = std::make_shared<Lines>();
    common::setRunLog(log);
    const struct {
        const char* name;
        os::SessionFacts session;
        bool admin;
    } cases[] = {
        {"LocalSystem", {true, 0, false}, true},
        {"service session", {false, 0, true}, false},
        {"hidden window station", {false, 1, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.sessionFacts = c.session;
        platform.admin = c.admin;
        platform.payloadData.clear();  // would otherwise show the missing-package box
        EXPECT_EQ(runStartup(platform), ExitCode::fatal);
        EXPECT_EQ(platform.calls, (std::vector<std::string>{"takeRelaunchMark", "session"}));
        EXPECT_TRUE(platform.errorBoxes.empty());
        EXPECT_EQ(platform.wizardRuns, 0);
        ASSERT_FALSE(log->lines.empty());
        EXPECT_NE(log->lines.back().find("no desktop: "), std::string::npos) << log->lines.back();
    }
    common::setRunLog(nullptr);
    EXPECT_FALSE(whyNoDesktop({false, 1, true}).has_value());
}

// The payload test: 999 bytes and fewer count as missing, 1000 passes.
TEST(RunStartup, PayloadOfAThousandBytesPassesAndFewerIsMissing) {
    struct Case {
        std::size_t size;
        bool wizard;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{999, false}, Case{1000, true}, Case{1001, true}}) {
        SCOPED_TRACE(c.size);
        FakePlatform platform;
        platform.payloadData.assign(c.size, std::byte{0x50});
        const ExitCode code = runStartup(platform);
        EXPECT_EQ(platform.wizardRuns, c.wizard ? 1 : 0);
        EXPECT_EQ(code, c.wizard ? ExitCode::success : ExitCode::fatal);
        EXPECT_EQ(platform.errorBoxes, c.wizard ? std::vector<std::string>{} : std::vector<std::string>{packageMissing});
        EXPECT_TRUE(platform.relaunched.empty());
    }
}

// Without rights: relaunch through the prompt and end with 0; neither the payload
// nor the wizard is looked at, so a build without payload elevates first.
TEST(RunStartup, WithoutRightsRelaunchesItselfAndEnds) {
    FakePlatform platform;
    platform.admin = false;
    platform.payloadData.clear();
    EXPECT_EQ(runStartup(platform), ExitCode::success);
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"takeRelaunchMark", "session", "isAdmin", "tokenElevated", "userAccountControlOn",
                                        "ownExecutablePath", "setRelaunchMark", "giveUpInstanceMark",
                                        "launchElevated"}));
    EXPECT_TRUE(platform.marked) << "the relaunched copy must be able to tell it was relaunched";
    EXPECT_EQ(platform.relaunched,
              (std::vector<std::string>{"C:\\Users\\Μαρία\\Downloads\\TirvalenLab-Setup.exe"}));
    EXPECT_TRUE(platform.errorBoxes.empty());
}

// ShellExecuteW succeeds only above 32; 32 and below (5 is the declined prompt) give the approval box.
TEST(RunStartup, RelaunchAnswersAt32AndBelowAreFailures) {
    struct Case {
        std::intptr_t answer;
        bool launched;
    };
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{5, false}, Case{31, false}, Case{32, false},
                          Case{33, true}, Case{42, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.answer);
        FakePlatform platform;
        platform.admin = false;
        platform.shellExecuteAnswer = c.answer;
        const ExitCode code = runStartup(platform);
        EXPECT_EQ(code, c.launched ? ExitCode::success : ExitCode::fatal);
        EXPECT_EQ(platform.errorBoxes, c.launched ? std::vector<std::string>{} : std::vector<std::string>{approvalNeeded});
        EXPECT_EQ(platform.wizardRuns, 0);
    }
}

// The program's own path cannot be had: its box, exit code 1, nothing launched.
TEST(RunStartup, UnknownOwnPathEndsWithoutRelaunch) {
    FakePlatform platform;
    platform.admin = false;
    platform.pathKnown = false;
    EXPECT_EQ(runStartup(platform), ExitCode::fatal);
    EXPECT_EQ(platform.errorBoxes, std::vector<std::string>{programNotFound});
    EXPECT_TRUE(platform.relaunched.empty());
    EXPECT_EQ(platform.wizardRuns, 0);
}

// An elevated process that still fails the privilege test reports instead of relaunching again.
TEST(RunStartup, ElevatedTokenThatFailsThePrivilegeTestReportsApproval) {
    FakePlatform platform;
    platform.admin = false;
    platform.elevated = true;
    EXPECT_EQ(runStartup(platform), ExitCode::fatal);
    EXPECT_EQ(platform.errorBoxes, std::vector<std::string>{approvalNeeded});
    EXPECT_TRUE(platform.relaunched.empty());
    EXPECT_EQ(platform.wizardRuns, 0);
}

// Whatever the system answers, a process without rights relaunches only when
// the relaunch can bring them, and a relaunched copy never relaunches again.
TEST(RunStartup, RelaunchHappensOnlyWhenElevationCanHelp) {
    struct Case {
        const char* name;
        bool elevated;
        bool uacOn;
        bool marked;
        bool relaunches;
    };
    const Case cases[] = {
        {"standard user, UAC on", false, true, false, true},
        {"standard user, UAC off", false, false, false, false},
        {"relaunched copy still without rights", false, true, true, false},
        {"relaunched copy, UAC off", false, false, true, false},
        {"elevated token denied by policy", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.admin = false;
        platform.elevated = c.elevated;
        platform.uacOn = c.uacOn;
        platform.marked = c.marked;
        const ExitCode code = runStartup(platform);
        EXPECT_EQ(code, c.relaunches ? ExitCode::success : ExitCode::fatal);
        EXPECT_EQ(platform.relaunched.size(), c.relaunches ? 1U : 0U);
        EXPECT_EQ(platform.errorBoxes,
                  c.relaunches ? std::vector<std::string>{} : std::vector<std::string>{approvalNeeded});
        EXPECT_EQ(platform.wizardRuns, 0);
    }
}

// A chain of copies, each started by the one before with its environment (UAC
// off, or any other configuration where "runas" does not raise the rights):
// the first relaunches, the second reports, and there is no third.
TEST(RunStartup, ChainOfCopiesWithoutRightsStopsAfterOneRelaunch) {
    FakePlatform first;
    first.admin = false;
    EXPECT_EQ(runStartup(first), ExitCode::success);
    FakePlatform second;
    second.admin = false;
    second.marked = first.marked;  // inherited
    EXPECT_EQ(runStartup(second), ExitCode::fatal);
    EXPECT_TRUE(second.relaunched.empty());
    EXPECT_EQ(second.errorBoxes, std::vector<std::string>{approvalNeeded});
}

// The mark is taken before anything else and also by an administrator, so the
// wizard's children never inherit it.
TEST(RunStartup, AdministratorClearsAnInheritedMark) {
    FakePlatform platform;
    platform.marked = true;
    EXPECT_EQ(runStartup(platform), ExitCode::success);
    EXPECT_FALSE(platform.marked);
    EXPECT_EQ(platform.wizardRuns, 1);
}

// An administrator is never asked about the token: the privilege test alone decides.
TEST(RunStartup, AdministratorTokenIsNotConsulted) {
    FakePlatform platform;
    platform.elevated = false;
    EXPECT_EQ(runStartup(platform), ExitCode::success);
    for (const std::string& call : platform.calls) EXPECT_NE(call, "tokenElevated");
}

}  // namespace
}  // namespace startup
