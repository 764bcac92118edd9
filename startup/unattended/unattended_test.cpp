// The unattended installation against a recording platform: which exit code
// each outcome gives, what is asked and done before it, and what the log says.
#include "startup/unattended/unattended.h"

#include "common/run_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace startup {
namespace {

class FakePlatform final : public UnattendedPlatform {
public:
    os::SessionFacts sessionFacts{true, 0, false};  // SYSTEM in session 0, as deployment tools run it
    bool markFree = true;
    bool admin = true;
    bool installs = true;
    bool logBesideMade = true;  // nothing stood at the /LOG path
    std::vector<std::byte> payloadData = std::vector<std::byte>(5000);
    std::string earlierFolder;

    std::vector<std::string> calls;
    std::optional<std::string> logPath;
    std::string installedInto;
    std::vector<std::string> usageShown;

    os::SessionFacts session() override { return sessionFacts; }
    bool takeInstanceMark() override { return note("mark"), markFree; }
    void openLog(const std::optional<std::string>& path) override {
        note("log");
        logPath = path;
    }
    bool openLogBesideAnotherCopy(const std::string& path) override {
        note("log beside");
        logPath = path;
        return logBesideMade;
    }
    bool isAdmin() override { return note("isAdmin"), admin; }
    std::span<const std::byte> payload() override { return payloadData; }
    std::string defaultFolder() override { return "C:\\Program Files\\Tirvalen Lab"; }
    std::string installedFolder() override { return earlierFolder; }
    bool install(std::string_view folder, std::span<const std::byte>) override {
        note("install");
        installedInto = folder;
        return installs;
    }
    void showUsage(std::string_view text) override {
        note("usage");
        usageShown.emplace_back(text);
    }

private:
    void note(const char* call) { calls.emplace_back(call); }
};

struct Lines final : common::LogSink {
    std::vector<std::string> lines;
    void write(std::string_view line) noexcept override { lines.emplace_back(line); }
    bool has(std::string_view part) const {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

class RunUnattended : public testing::Test {
protected:
    void SetUp() override { common::setRunLog(log); }
    void TearDown() override { common::setRunLog(nullptr); }
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
};

UnattendedSwitches silent(std::optional<std::string> folder = std::nullopt,
                          std::optional<std::string> logFile = std::nullopt) {
    UnattendedSwitches switches;
    switches.silent = true;
    switches.folder = std::move(folder);
    switches.log = std::move(logFile);
    return switches;
}

UnattendedSwitches refused(std::string why, bool silentToo = true) {
    UnattendedSwitches switches;
    switches.silent = silentToo;
    switches.refusal = std::move(why);
    return switches;
}

// Each outcome's exit code and the calls made before it: the mark before
// the log (a second copy leaves the first copy's log alone), the log before
// the privilege test, no install on any refusal, no relaunch ever.
TEST_F(RunUnattended, EachOutcomeHasItsExitCode) {
    const struct {
        const char* name;
        UnattendedSwitches switches;
        bool markFree, admin, installs;
        std::size_t payloadSize;
        ExitCode expected;
        std::vector<std::string> calls;
        const char* logged;
    } cases[] = {
        {"installed", silent(), true, true, true, 5000, ExitCode::success, {"mark", "log", "isAdmin", "install"},
         "exit code 0 (success)"},
        {"install failed", silent(), true, true, false, 5000, ExitCode::installFailed,
         {"mark", "log", "isAdmin", "install"}, "exit code 1603 (install failed)"},
        {"payload missing", silent(), true, true, true, 999, ExitCode::installFailed, {"mark", "log", "isAdmin"},
         "Λείπει το πακέτο εγκατάστασης."},
        {"another copy", silent(), false, true, true, 5000, ExitCode::anotherCopyRunning, {"mark"}, nullptr},
        {"another copy, with /LOG", silent(std::nullopt, "C:\\Logs\\second.log"), false, true, true, 5000,
         ExitCode::anotherCopyRunning, {"mark", "log beside"}, "exit code 1618 (another copy running)"},
        {"without rights", silent(), true, false, true, 5000, ExitCode::elevationRequired, {"mark", "log", "isAdmin"},
         "no relaunch"},
        {"switches refused", refused("unknown switch: /S"), true, true, true, 5000,
         ExitCode::invalidSwitches, {"mark", "log"}, "switches refused: unknown switch: /S"},
        {"switches refused, another copy", refused("unknown switch: /S"), false, true, true, 5000,
         ExitCode::invalidSwitches, {"mark"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        FakePlatform platform;
        platform.markFree = c.markFree;
        platform.admin = c.admin;
        platform.installs = c.installs;
        platform.payloadData.resize(c.payloadSize);
        EXPECT_EQ(runUnattended(platform, c.switches), c.expected);
        EXPECT_EQ(platform.calls, c.calls);
        EXPECT_TRUE(platform.usageShown.empty());
        if (c.logged != nullptr) {
            EXPECT_TRUE(log->has(c.logged)) << c.logged;
        } else {
            EXPECT_TRUE(log->lines.empty());
        }
    }
}

// The folder and the log path of the switches reach the install sequence and
// the log as given; without them, the wizard's proposed folder and the
// default log. The session is written down, so a log shows who ran it.
TEST_F(RunUnattended, PassesTheFolderAndTheLogPathOn) {
    FakePlatform given;
    EXPECT_EQ(runUnattended(given, silent("D:\\Kiosk Apps\\Lab", "C:\\Logs\\lab.log")), ExitCode::success);
    EXPECT_EQ(given.installedInto, "D:\\Kiosk Apps\\Lab");
    EXPECT_EQ(given.logPath, std::optional<std::string>("C:\\Logs\\lab.log"));
    EXPECT_TRUE(log->has("unattended installation: session 0, LocalSystem, no visible window station"));
    EXPECT_FALSE(log->has("ignored"));

    FakePlatform defaults;
    EXPECT_EQ(runUnattended(defaults, silent()), ExitCode::success);
    EXPECT_EQ(defaults.installedInto, "C:\\Program Files\\Tirvalen Lab");
    EXPECT_EQ(defaults.logPath, std::nullopt);
}

// Where the application lives decides: without /DIR an earlier installation's
// folder is installed into (the log says why), with /DIR the folder given.
TEST_F(RunUnattended, WithoutAFolderTheEarlierInstallationsFolderIsTaken) {
    const std::string earlier = "C:\\Εφαρμογές Καταστήματος\\Tirvalen Lab";
    FakePlatform upgrade;
    upgrade.earlierFolder = earlier;
    EXPECT_EQ(runUnattended(upgrade, silent()), ExitCode::success);
    EXPECT_EQ(upgrade.installedInto, earlier);
    EXPECT_TRUE(log->has("no /DIR: the earlier installation's folder " + earlier));

    FakePlatform moved;
    moved.earlierFolder = earlier;
    EXPECT_EQ(runUnattended(moved, silent("D:\\Lab")), ExitCode::success);
    EXPECT_EQ(moved.installedInto, "D:\\Lab");
}

// A refused line logs to its /LOG when that value is a usable log path;
// a /LOG that is itself refused leaves the default log.
TEST_F(RunUnattended, ARefusedLineLogsToItsLog) {
    UnattendedSwitches usable = refused("/CURRENTUSER: refused, the installation is for all users only");
    usable.log = "C:\\Logs\\lab.log";
    FakePlatform given;
    EXPECT_EQ(runUnattended(given, usable), ExitCode::invalidSwitches);
    EXPECT_EQ(given.logPath, std::optional<std::string>("C:\\Logs\\lab.log"));
    EXPECT_TRUE(log->has("switches refused: /CURRENTUSER"));

    UnattendedSwitches unusable = refused("/LOG: not a full path: lab.log");
    unusable.log = "lab.log";
    FakePlatform defaults;
    EXPECT_EQ(runUnattended(defaults, unusable), ExitCode::invalidSwitches);
    EXPECT_EQ(defaults.logPath, std::nullopt);
}

// Help: the usage box only for a person at a desktop; silent or without a
// desktop nothing shows. Never a mark, a log or an installation; exit 0.
TEST_F(RunUnattended, HelpShowsTheUsageOnlyWhereSomeoneCanCloseIt) {
    const struct {
        const char* name;
        bool silentToo;
        os::SessionFacts session;
        bool shown;
    } cases[] = {
        {"at a desktop", false, {false, 1, true}, true},
        {"silent at a desktop", true, {false, 1, true}, false},
        {"session 0", false, {false, 0, true}, false},
        {"LocalSystem", false, {true, 1, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.sessionFacts = c.session;
        UnattendedSwitches help;
        help.silent = c.silentToo;
        help.help = true;
        EXPECT_EQ(runUnattended(platform, help), ExitCode::success);
        EXPECT_EQ(platform.calls, c.shown ? std::vector<std::string>{"usage"} : std::vector<std::string>{});
        if (c.shown) {
            EXPECT_EQ(platform.usageShown, std::vector<std::string>{std::string(usageText())});
        }
    }
    EXPECT_TRUE(log->lines.empty());
}

// The switches that change nothing are each named in the log before the
// installation, so that an administrator sees what was not acted on.
TEST_F(RunUnattended, NamesTheIgnoredSwitchesInTheLog) {
    FakePlatform platform;
    UnattendedSwitches switches = silent();
    switches.ignored = {"/SP- (no start prompt is ever shown)", "/NOCANCEL (the unattended installation offers no Cancel)"};
    EXPECT_EQ(runUnattended(platform, switches), ExitCode::success);
    EXPECT_TRUE(log->has("switch accepted and ignored: /SP- (no start prompt is ever shown)"));
    EXPECT_TRUE(log->has("switch accepted and ignored: /NOCANCEL (the unattended installation offers no Cancel)"));
}

// A refused line that asked for no silence, typed by someone at a desktop,
// shows the usage box after the log has it, and still answers 87; silent,
// or without a desktop, nothing shows. The refusal goes to the line's /LOG.
TEST_F(RunUnattended, RefusedSwitchesShowTheUsageOnlyWhereSomeoneCanCloseIt) {
    const struct {
        const char* name;
        bool silentToo;
        os::SessionFacts session;
        bool shown;
    } cases[] = {
        {"at a desktop", false, {false, 1, true}, true},
        {"silent at a desktop", true, {false, 1, true}, false},
        {"session 0", false, {false, 0, true}, false},
        {"LocalSystem", false, {true, 1, true}, false},
        {"hidden window station", false, {false, 1, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        FakePlatform platform;
        platform.sessionFacts = c.session;
        UnattendedSwitches switches = refused("unknown switch: /S", c.silentToo);
        switches.log = "C:\\Logs\\lab.log";
        EXPECT_EQ(runUnattended(platform, switches), ExitCode::invalidSwitches);
        EXPECT_EQ(platform.calls, c.shown ? (std::vector<std::string>{"mark", "log", "usage"})
                                          : (std::vector<std::string>{"mark", "log"}));
        EXPECT_EQ(platform.logPath, std::optional<std::string>("C:\\Logs\\lab.log"));
        EXPECT_TRUE(log->has("switches refused: unknown switch: /S"));
        if (c.shown) {
            EXPECT_EQ(platform.usageShown, std::vector<std::string>{std::string(usageText())});
        }
    }
}

}  // namespace
}  // namespace startup
