// The command line as deployment tools write it: splitting, then the
// switches, each refusal with the reason the log will show.
#include "startup/unattended/command_line.h"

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

// Accepted lines and what they ask for: names in any case, /SILENT as
// /VERYSILENT, /LOG alone for the default log, the last value of a switch
// given twice, and the lines deployment tools send (winget's two from its
// defaults for Inno-style installers, with its /LOG and /DIR; the habitual
// Chocolatey and PSADT line), whose other switches are accepted and named
// for the log as ignored.
TEST(ParseSwitches, ReadsAcceptedLines) {
    const struct {
        const char* name;
        Arguments arguments;
        bool silent;
        bool help;
        std::optional<std::string> folder;
        std::optional<std::string> log;
        std::vector<std::string> ignored;  // the switch names the log lists as ignored
    } cases[] = {
        {"silent only", {"/VERYSILENT"}, true, false, std::nullopt, std::nullopt, {}},
        {"any case", {"/verySilent"}, true, false, std::nullopt, std::nullopt, {}},
        {"silent with progress", {"/SILENT"}, true, false, std::nullopt, std::nullopt, {}},
        {"folder and log", {"/VERYSILENT", "/DIR=D:\\Kiosk\\Lab", "/LOG=C:\\Logs\\lab.log"}, true, false,
         "D:\\Kiosk\\Lab", "C:\\Logs\\lab.log", {}},
        {"forward slashes", {"/DIR=d:/Kiosk/Lab", "/VERYSILENT"}, true, false, "d:/Kiosk/Lab", std::nullopt, {}},
        {"log without value", {"/VERYSILENT", "/LOG"}, true, false, std::nullopt, "", {}},
        {"the last value counts", {"/VERYSILENT", "/DIR=Lab", "/dir=C:\\B", "/LOG=C:\\l.log", "/LOG"}, true, false,
         "C:\\B", "", {}},
        {"winget, silent",
         {"/SP-", "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/LOG=C:\\w\\log.txt", "/DIR=C:\\Kiosk\\Lab"},
         true, false, "C:\\Kiosk\\Lab", "C:\\w\\log.txt", {"/SP-", "/SUPPRESSMSGBOXES", "/NORESTART"}},
        {"winget, silent with progress",
         {"/SP-", "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/LOG=C:\\w\\log.txt", "/DIR=C:\\Kiosk\\Lab"},
         true, false, "C:\\Kiosk\\Lab", "C:\\w\\log.txt", {"/SP-", "/SUPPRESSMSGBOXES", "/NORESTART"}},
        {"Chocolatey and PSADT",
         {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/CLOSEAPPLICATIONS", "/NOCANCEL",
          "/LOG=C:\\Windows\\Logs\\lab.log"},
         true, false, std::nullopt, "C:\\Windows\\Logs\\lab.log",
         {"/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/CLOSEAPPLICATIONS", "/NOCANCEL"}},
        {"the rest that changes nothing",
         {"/VERYSILENT", "/forcecloseapplications", "/NORESTARTAPPLICATIONS", "/LOGCLOSEAPPLICATIONS", "/NOSTYLE",
          "/ALLUSERS", "/RESTARTEXITCODE=3010", "/LANG=english", "/NORESTART", "/NORESTART"},
         true, false, std::nullopt, std::nullopt,
         {"/FORCECLOSEAPPLICATIONS", "/NORESTARTAPPLICATIONS", "/LOGCLOSEAPPLICATIONS", "/NOSTYLE", "/ALLUSERS",
          "/RESTARTEXITCODE", "/LANG", "/NORESTART"}},
        // winget install --interactive: the Log switch alone, with --location the folder too.
        {"winget, interactive", {"/LOG=C:\\w\\log.txt"}, false, false, std::nullopt, "C:\\w\\log.txt", {}},
        {"winget, interactive with a location", {"/LOG=C:\\w\\log.txt", "/DIR=C:\\Kiosk\\Lab"}, false, false,
         "C:\\Kiosk\\Lab", "C:\\w\\log.txt", {}},
        {"a folder for the wizard", {"/DIR=D:\\Κιόσκ\\Lab", "/NORESTART"}, false, false, "D:\\Κιόσκ\\Lab",
         std::nullopt, {"/NORESTART"}},
        {"help alone", {"/?"}, false, true, std::nullopt, std::nullopt, {}},
        {"help word", {"/Help"}, false, true, std::nullopt, std::nullopt, {}},
        {"help when silent", {"/VERYSILENT", "/?"}, true, true, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnattendedSwitches parsed = parseSwitches(c.arguments);
        ASSERT_FALSE(parsed.refusal) << *parsed.refusal;
        EXPECT_EQ(parsed.silent, c.silent);
        EXPECT_EQ(parsed.help, c.help);
        EXPECT_EQ(parsed.folder, c.folder);
        EXPECT_EQ(parsed.log, c.log);
        std::vector<std::string> names;
        for (const std::string& line : parsed.ignored) {
            names.push_back(line.substr(0, line.find(' ')));
            EXPECT_NE(line.find(" ("), std::string::npos) << "no reason given: " << line;
        }
        EXPECT_EQ(names, c.ignored);
        EXPECT_EQ(opensWizard(parsed), !c.silent && !c.help);
    }
}

// Everything else is refused before anything is done, with a reason that
// names the switch; nothing is guessed. A switch that asks for what this
// installation does not do is named with why, and its value (a password,
// say) is never repeated. Silence is read from the whole line, also after
// a refusal, so that a deployment tool's refused line shows no box.
TEST(ParseSwitches, RefusesAnythingElseWithTheReason) {
    const std::string network =
        "): the unattended installation takes a folder on a drive letter only (C:\\...): deployment tools run it as "
        "SYSTEM, which reaches a share as the computer's account, not as a user; the wizard accepts a folder on a "
        "share";
    const struct {
        Arguments arguments;
        std::string reason;
        bool silent;
    } cases[] = {
        {{"/VERYSILENT", "/S"}, "unknown switch: /S", true},
        {{"/VERYSILENT", "/D=C:\\Lab"}, "unknown switch: /D=C:\\Lab", true},
        {{"/VERYSILENT", "C:\\Lab"}, "unknown switch: C:\\Lab", true},
        {{"/VERYSILENT", "-VERYSILENT"}, "unknown switch: -VERYSILENT", true},
        {{"/VERYSILENT", ""}, "unknown switch: ", true},
        {{"/VERYSILENT", "/DIR"}, "/DIR: the value is missing", true},
        {{"/VERYSILENT", "/DIR="}, "/DIR: the value is missing", true},
        {{"/VERYSILENT", "/LOG="}, "/LOG=: the value is missing", true},
        {{"/VERYSILENT", "/LANG"}, "/LANG: the value is missing", true},
        {{"/VERYSILENT=yes"}, "/VERYSILENT: takes no value", true},
        {{"/VERYSILENT", "/SP-=1"}, "/SP-: takes no value", true},
        {{"/VERYSILENT", "/DIR=Lab"}, "/DIR: not a full path: Lab", true},
        {{"/VERYSILENT", "/DIR=\\Apps\\Lab"}, "/DIR: not a full path: \\Apps\\Lab", true},
        {{"/VERYSILENT", "/DIR=C:Lab"}, "/DIR: not a full path: C:Lab", true},
        {{"/VERYSILENT", "/DIR=\\\\server\\share\\Lab"}, "/DIR: a network folder (\\\\server\\share\\Lab" + network, true},
        {{"/VERYSILENT", "/DIR=//server/share/Lab"}, "/DIR: a network folder (//server/share/Lab" + network, true},
        {{"/VERYSILENT", "/DIR=\\\\?\\UNC\\server\\share\\Lab"},
         "/DIR: a network folder (\\\\?\\UNC\\server\\share\\Lab" + network, true},
        {{"/VERYSILENT", "/DIR=\\\\?\\C:\\Lab"}, "/DIR: not a full path: \\\\?\\C:\\Lab", true},
        {{"/VERYSILENT", "/DIR=C:\\A", "/DIR=B"}, "/DIR: not a full path: B", true},
        {{"/VERYSILENT", "/LOG=setup.log"}, "/LOG: not a full path: setup.log", true},
        {{"/VERYSILENT", "/LOG=C:\\Logs\\"}, "/LOG: names a folder, not a file: C:\\Logs\\", true},
        {{"/VERYSILENT", "/CURRENTUSER"}, "/CURRENTUSER: refused, the installation is for all users only", true},
        {{"/VERYSILENT", "/NOICONS"}, "/NOICONS: refused, the shortcuts are always made", true},
        {{"/VERYSILENT", "/TASKS=desktopicon"}, "/TASKS: refused, the installation has no tasks", true},
        {{"/VERYSILENT", "/MERGETASKS=!runcode"}, "/MERGETASKS: refused, the installation has no tasks", true},
        {{"/VERYSILENT", "/COMPONENTS=main"}, "/COMPONENTS: refused, the installation has no components", true},
        {{"/VERYSILENT", "/TYPE=full"}, "/TYPE: refused, the installation has no setup types", true},
        {{"/VERYSILENT", "/GROUP=Lab"}, "/GROUP: refused, the Start-menu folder is always Tirvalen Lab", true},
        {{"/VERYSILENT", "/LOADINF=C:\\a.inf"}, "/LOADINF: refused, the installation reads no settings file", true},
        {{"/VERYSILENT", "/SAVEINF=C:\\a.inf"}, "/SAVEINF: refused, the installation writes no settings file", true},
        {{"/VERYSILENT", "/PASSWORD=s3cret"}, "/PASSWORD: refused, the installation has no password", true},
        {{"/VERYSILENT", "/RESTARTAPPLICATIONS"},
         "/RESTARTAPPLICATIONS: refused, the unattended installation never starts the application", true},
        {{"/VERYSILENT", "/NOCLOSEAPPLICATIONS"},
         "/NOCLOSEAPPLICATIONS: refused, the running application is always ended, so that its files can be replaced",
         true},
        {{"/VERYSILENT", "/NOFORCECLOSEAPPLICATIONS"},
         "/NOFORCECLOSEAPPLICATIONS: refused, the running application is always ended by force, so that its files "
         "can be replaced",
         true},
        {{"/CURRENTUSER", "/S", "/SILENT"}, "/CURRENTUSER: refused, the installation is for all users only", true},
        {{"/PASSWORD=s3cret"}, "/PASSWORD: refused, the installation has no password", false},
        {{"/DIR=Lab"}, "/DIR: not a full path: Lab", false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        const UnattendedSwitches parsed = parseSwitches(c.arguments);
        ASSERT_TRUE(parsed.refusal);
        EXPECT_EQ(*parsed.refusal, c.reason);
        EXPECT_EQ(parsed.silent, c.silent);
        EXPECT_EQ(parsed.refusal->find("s3cret"), std::string::npos);
        EXPECT_FALSE(opensWizard(parsed)) << "a refused line never opens the wizard";
    }
}

// The relaunch's line reads back as the arguments it was made of: blanks,
// Greek, a trailing backslash, an empty argument.
TEST(ArgumentLine, ReadsBackUnchanged) {
    const Arguments cases[] = {
        {},
        {"/LOG=C:\\w\\log.txt"},
        {"/DIR=C:\\Kiosk Apps\\Εφαρμογή\\", "/LOG=C:\\Logs\\setup log.txt", "/SP-"},
        {"", "/NORESTART"},
    };
    for (const Arguments& arguments : cases) {
        EXPECT_EQ(commandLineArguments("\"C:\\a b\\TirvalenLab-Setup.exe\" " + argumentLine(arguments)), arguments);
    }
}

}  // namespace
}  // namespace startup
