// The command line as deployment tools write it: splitting, then the
// switches, each refusal with the reason the log will show.
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace startup {
namespace {

using Arguments = std::vector<std::string>;

// Lines as Intune, Configuration Manager, a start-up script and winget pass
// them: the program's name (quoted or not) is dropped; quotes open and close
// stretches anywhere in an argument; backslashes stay, also before a quote.
TEST(CommandLineArguments, SplitsLinesAsToolsWriteThem) {
    const struct {
        const char* line;
        Arguments expected;
    } cases[] = {
        {"TirvalenLab-Setup.exe", {}},
        {"\"C:\\Program Files\\x\\TirvalenLab-Setup.exe\"", {}},
        {"\"C:\\Program Files\\x\\TirvalenLab-Setup.exe\" ", {}},
        {"setup.exe /VERYSILENT", {"/VERYSILENT"}},
        {"\"C:\\a b\\setup.exe\"  /VERYSILENT\t/NORESTART ", {"/VERYSILENT", "/NORESTART"}},
        {"setup.exe /DIR=\"C:\\Kiosk Apps\\Tirvalen Lab\" /LOG=\"C:\\Logs\\setup log.txt\"",
         {"/DIR=C:\\Kiosk Apps\\Tirvalen Lab", "/LOG=C:\\Logs\\setup log.txt"}},
        {"setup.exe \"/DIR=C:\\Kiosk Apps\\Lab\"", {"/DIR=C:\\Kiosk Apps\\Lab"}},
        {"setup.exe /DIR=\"C:\\Apps\\Lab\\\" /VERYSILENT", {"/DIR=C:\\Apps\\Lab\\", "/VERYSILENT"}},
        {"setup.exe /DIR=\"C:\\Εφαρμογές\\Lab\"", {"/DIR=C:\\Εφαρμογές\\Lab"}},
        {"setup.exe /DIR=\"C:\\unclosed quote /VERYSILENT", {"/DIR=C:\\unclosed quote /VERYSILENT"}},
        {"setup.exe \"\"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(commandLineArguments(c.line), c.expected);
    }
}

// Accepted switch sets and what they ask for: names in any case, /SILENT
// as /VERYSILENT, /LOG alone for the default log, the two no-op switches.
TEST(ParseSwitches, ReadsAcceptedSets) {
    const struct {
        const char* name;
        Arguments arguments;
        bool silent;
        bool help;
        std::optional<std::string> folder;
        std::optional<std::string> log;
    } cases[] = {
        {"silent only", {"/VERYSILENT"}, true, false, std::nullopt, std::nullopt},
        {"any case", {"/verySilent"}, true, false, std::nullopt, std::nullopt},
        {"silent with progress", {"/SILENT"}, true, false, std::nullopt, std::nullopt},
        {"folder and log", {"/VERYSILENT", "/DIR=D:\\Kiosk\\Lab", "/LOG=C:\\Logs\\lab.log"}, true, false,
         "D:\\Kiosk\\Lab", "C:\\Logs\\lab.log"},
        {"forward slashes", {"/DIR=d:/Kiosk/Lab", "/VERYSILENT"}, true, false, "d:/Kiosk/Lab", std::nullopt},
        {"log without value", {"/VERYSILENT", "/LOG"}, true, false, std::nullopt, ""},
        {"habitual extras", {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}, true, false, std::nullopt, std::nullopt},
        {"help alone", {"/?"}, false, true, std::nullopt, std::nullopt},
        {"help word", {"/Help"}, false, true, std::nullopt, std::nullopt},
        {"help when silent", {"/VERYSILENT", "/?"}, true, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseSwitches(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().text;
        EXPECT_EQ(parsed.value().silent, c.silent);
        EXPECT_EQ(parsed.value().help, c.help);
        EXPECT_EQ(parsed.value().folder, c.folder);
        EXPECT_EQ(parsed.value().log, c.log);
    }
}

// Everything else is refused before anything is done, with a reason that
// names the switch; nothing is guessed.
TEST(ParseSwitches, RefusesAnythingElseWithTheReason) {
    const struct {
        Arguments arguments;
        const char* reason;
    } cases[] = {
        {{"/VERYSILENT", "/S"}, "unknown switch: /S"},
        {{"/VERYSILENT", "/D=C:\\Lab"}, "unknown switch: /D=C:\\Lab"},
        {{"/VERYSILENT", "C:\\Lab"}, "unknown switch: C:\\Lab"},
        {{"/VERYSILENT", "-VERYSILENT"}, "unknown switch: -VERYSILENT"},
        {{"/VERYSILENT", ""}, "unknown switch: "},
        {{"/VERYSILENT", "/DIR=C:\\A", "/dir=C:\\B"}, "/dir: given twice"},
        {{"/VERYSILENT", "/LOG", "/LOG=C:\\l.log"}, "/log: given twice"},
        {{"/VERYSILENT", "/VERYSILENT"}, "/verysilent: given twice"},
        {{"/VERYSILENT", "/DIR"}, "/dir: the value is missing"},
        {{"/VERYSILENT", "/DIR="}, "/dir: the value is missing"},
        {{"/VERYSILENT", "/LOG="}, "/log=: the value is missing"},
        {{"/VERYSILENT=yes"}, "/verysilent: takes no value"},
        {{"/VERYSILENT", "/DIR=Lab"}, "/dir: not a full path: Lab"},
        {{"/VERYSILENT", "/DIR=\\Apps\\Lab"}, "/dir: not a full path: \\Apps\\Lab"},
        {{"/VERYSILENT", "/DIR=C:Lab"}, "/dir: not a full path: C:Lab"},
        {{"/VERYSILENT", "/DIR=\\\\server\\share\\Lab"}, "/dir: not a full path: \\\\server\\share\\Lab"},
        {{"/VERYSILENT", "/LOG=setup.log"}, "/log: not a full path: setup.log"},
        {{"/VERYSILENT", "/LOG=C:\\Logs\\"}, "/log: names a folder, not a file: C:\\Logs\\"},
        {{"/DIR=C:\\Lab"}, "no /VERYSILENT: only the wizard installs with a window, and it takes no switches"},
        {{"/NORESTART"}, "no /VERYSILENT: only the wizard installs with a window, and it takes no switches"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        const auto parsed = parseSwitches(c.arguments);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text, c.reason);
    }
}

}  // namespace
}  // namespace startup
