// The unattended installation end to end under Wine: the real setup program
// started with switches, as a deployment tool starts it, in a Wine prefix of
// its own whose taskkill, icacls and powershell are the recording stand-in
// (system/stand_ins) and whose WebView2 Runtime is the stand-in of the
// wizard's tests, registered so that a program that looked for it would find
// it. Each test reads the exit code, the log, the files, the uninstall entry
// and the tools' record. Wine runs everything as an administrator in one
// session: SYSTEM and session 0 are not there to be shown.
#include "common/path.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/registry/registry.h"
#include "system/product.h"
#include "system/shortcuts.h"
#include "system/stand_ins/test_support.h"
#include "wizard/stand_ins/setup_observer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::exists;
using test_support::readFile;
using test_support::writeFile;

constexpr DWORD runLimitMs = 300000;
const std::string installedMessage = "status {\"percent\":100,\"message\":\"Ολοκληρώθηκε.\",\"done\":true,\"error\":\"\"}";

std::string winePath(std::string_view unixPath) {
    std::string path = "Z:" + std::string(unixPath);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

void setVariable(const char* name, const std::string& value) {
    os::setEnvironmentVariable(name, value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

// A started copy of the setup program; ended (if still running) when dropped.
class SetupProcess {
public:
    SetupProcess(const std::string& program, const std::string& switches, const std::string& folder) {
        const std::wstring path = common::toUtf16(program);
        std::wstring line = L"\"" + path + L"\" " + common::toUtf16(switches);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            common::toUtf16(folder).c_str(), &startup, &info_)) {
            ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
        }
    }
    ~SetupProcess() {
        if (info_.hProcess == nullptr) return;
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    // The exit code, or -1 when it has not ended within the bound (a failure).
    long exitCode() {
        if (info_.hProcess == nullptr) return -1;
        if (WaitForSingleObject(info_.hProcess, runLimitMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the setup program did not end";
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<long>(code);
    }

private:
    PROCESS_INFORMATION info_{};
};

// What one installation leaves in the prefix, removed before and after each test.
void forgetInstallation(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) (void)os::removeTree(folder);
    (void)os::removeTree(sys::startMenuFolder());
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)os::systemRegistry().deleteKey(hive, sys::uninstallKeyPath);
    }
}

std::string uninstallValue(const char* name) {
    auto key = os::systemRegistry().openKey(os::RegistryHive::localMachine, sys::uninstallKeyPath,
                                            os::KeyAccess::queryValue);
    if (!key) return "(no key)";
    auto value = key.value()->readString(name);
    return value ? value.value() : "(no value)";
}

class Unattended : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The prefix's own tools become the recording stand-in (ctest tells
        // Wine to prefer these files to its built-in programs).
        const std::string tool = readFile(test_support::recordingToolPath());
        const std::string system32 = common::joinPath({os::environmentVariable("SystemRoot"), "system32"});
        for (const char* name : {"taskkill.exe", "icacls.exe", "WindowsPowerShell\\v1.0\\powershell.exe"}) {
            const std::string path = common::joinPath({system32, name});
            (void)os::createFolders(path.substr(0, path.rfind('\\')));
            ASSERT_TRUE(writeFile(path, tool)) << path;
        }
        ASSERT_EQ(stand_in::registerWebViewRuntime(HKEY_LOCAL_MACHINE, winePath(TIRVALEN_STAND_IN_RUNTIME)),
                  ERROR_SUCCESS);
    }
    static void TearDownTestSuite() { stand_in::unregisterWebViewRuntime(HKEY_LOCAL_MACHINE); }

    void SetUp() override {
        work = common::joinPath({winePath(TIRVALEN_E2E_WORK),
                                 testing::UnitTest::GetInstance()->current_test_info()->name()});
        (void)os::removeTree(work);
        ASSERT_TRUE(os::createFolders(work));
        temp = common::joinPath({work, "temp"});
        ASSERT_TRUE(os::createFolders(temp));
        environment.set("TMP", temp);
        environment.set("TEMP", temp);
        environment.set("TIRVALEN_RECORD", toolRecord());
        environment.set("TIRVALEN_WEBVIEW_RECORD", webViewRecord());
        environment.set("TIRVALEN_HOLD", std::nullopt);
        environment.set("TIRVALEN_RELEASE", std::nullopt);
        forgetInstallation({target});
    }
    void TearDown() override { forgetInstallation({target}); }

    long run(const std::string& switches, const std::string& program = winePath(TIRVALEN_SETUP_PROGRAM)) {
        SetupProcess setup(program, switches, work);
        return setup.exitCode();
    }

    std::string toolRecord() const { return common::joinPath({work, "tools.jsonl"}); }
    std::string webViewRecord() const { return common::joinPath({work, "webview.txt"}); }
    std::string defaultLog() const { return readFile(common::joinPath({temp, "TirvalenLab-Setup.log"})); }

    // Nothing of the wizard's road: no page file, no data folder, and the
    // stand-in runtime never asked for an environment.
    void expectNoWizard() const {
        EXPECT_FALSE(exists(common::joinPath({temp, "tirvalen-lab-setup.html"})));
        EXPECT_FALSE(exists(common::joinPath({temp, "tirvalen-lab-setup-wv"})));
        EXPECT_FALSE(exists(webViewRecord())) << readFile(webViewRecord());
    }

    std::string work, temp;
    std::string target = "C:\\Kiosk Apps\\Tirvalen Lab";
    test_support::EnvironmentOverride environment;
};

// A fresh installation into a folder with blanks, its log at a path with
// blanks: exit code 0, the files, the uninstall entry, the five shortcuts
// through the script host with exactly the wizard's script, the log with
// every status in full and the exit code, and nothing of the wizard.
TEST_F(Unattended, FreshInstallation) {
    const std::string logFile = common::joinPath({work, "logs dir", "silent log.txt"});
    ASSERT_TRUE(os::createFolders(common::joinPath({work, "logs dir"})));
    EXPECT_EQ(run("/VERYSILENT /DIR=\"" + target + "\" /LOG=\"" + logFile + "\""), 0);

    for (const char* file : {"TirvalenLab.exe", "Uninstall.exe", "app\\config.php", "ΔΙΑΒΑΣΕ ΜΕ.txt"}) {
        EXPECT_TRUE(exists(common::joinPath({target, file}))) << file;
    }
    EXPECT_EQ(uninstallValue("DisplayName"), sys::displayName);
    EXPECT_EQ(uninstallValue("Publisher"), sys::publisher);
    EXPECT_EQ(uninstallValue("DisplayVersion"), TIRVALEN_VERSION);
    EXPECT_EQ(uninstallValue("InstallLocation"), target);

    std::vector<std::string> programs;
    std::string script;
    for (const test_support::Recording& tool : test_support::readRecordings(toolRecord())) {
        programs.push_back(tool.program);
        if (tool.program == "powershell.exe" && !tool.arguments.empty()) script = tool.arguments.back();
    }
    // The rights are set through handles: no icacls.
    EXPECT_EQ(programs, (std::vector<std::string>{"taskkill.exe", "powershell.exe"}));
    EXPECT_EQ(script, sys::shortcutScript(target, sys::shortcutDesktopFolder(), sys::startMenuFolder()));

    const std::string log = readFile(logFile);
    std::size_t at = 0;
    for (const std::string& line : {std::string("switches: folder ") + target + ", log " + logFile,
                                    std::string("privilege test: passed"), std::string("installing into ") + target,
                                    std::string("status {\"percent\":1,\"message\":\"Προετοιμασία…\""),
                                    std::string("status {\"percent\":94,\"message\":\"Συντομεύσεις…\""),
                                    installedMessage, std::string("exit code 0 (success)")}) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(defaultLog().empty()) << "the default log was made as well";
    expectNoWizard();
}

// Over an earlier installation: its files go, app\data stays, and the
// default log in the temporary folder tells it; exit code 0.
TEST_F(Unattended, OverAnEarlierInstallationKeepsItsData) {
    ASSERT_TRUE(os::createFolders(common::joinPath({target, "app\\data\\orders"})));
    ASSERT_TRUE(writeFile(common::joinPath({target, "TirvalenLab.exe"}), "an earlier version"));
    ASSERT_TRUE(writeFile(common::joinPath({target, "old-only.txt"}), "gone after"));
    ASSERT_TRUE(writeFile(common::joinPath({target, "app\\data\\orders\\kept.json"}), "[1,2,3]"));
    EXPECT_EQ(run("/verysilent /suppressmsgboxes /norestart /dir=\"" + target + "\""), 0);
    EXPECT_EQ(readFile(common::joinPath({target, "app\\data\\orders\\kept.json"})), "[1,2,3]");
    EXPECT_FALSE(exists(common::joinPath({target, "old-only.txt"})));
    EXPECT_NE(readFile(common::joinPath({target, "TirvalenLab.exe"})), "an earlier version");
    const std::string log = defaultLog();
    EXPECT_NE(log.find("emptying " + target + " except app\\data, which is kept"), std::string::npos) << log;
    EXPECT_NE(log.find(installedMessage), std::string::npos) << log;
    expectNoWizard();
}

// In app\\data the shop's item wins whatever its kind: a folder named
// .htaccess where the package has a file, and a file named uploads where it
// has app/data/uploads/.gitkeep, stay as they are; the log names the entries
// passed over, and the installation completes.
TEST_F(Unattended, TheShopsItemsOfTheOtherKindStay) {
    const std::string data = common::joinPath({target, "app\\data"});
    ASSERT_TRUE(os::createFolders(common::joinPath({data, ".htaccess"})));
    ASSERT_TRUE(writeFile(common::joinPath({data, ".htaccess\\notes.txt"}), "the shop's notes"));
    ASSERT_TRUE(writeFile(common::joinPath({data, "uploads"}), "the shop's file"));
    ASSERT_TRUE(writeFile(common::joinPath({target, "TirvalenLab.exe"}), "an earlier version"));
    EXPECT_EQ(run("/VERYSILENT /DIR=\"" + target + "\""), 0);
    EXPECT_EQ(readFile(common::joinPath({data, ".htaccess\\notes.txt"})), "the shop's notes");
    EXPECT_EQ(readFile(common::joinPath({data, "uploads"})), "the shop's file");
    EXPECT_TRUE(exists(common::joinPath({data, "orders\\.gitkeep"})));
    EXPECT_EQ(uninstallValue("InstallLocation"), target);
    const std::string log = defaultLog();
    EXPECT_NE(log.find("passed over app/data/.htaccess: the shop's folder app\\data\\.htaccess stands where the "
                       "package has a file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("passed over app/data/uploads/.gitkeep: the shop's file app\\data\\uploads stands where the "
                       "package has a folder"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(installedMessage), std::string::npos) << log;
}

// A file of the old installation held open without sharing by a program
// outside the target (here this test, standing for C:\\tools\\php-cgi.exe):
// 1603 before anything is removed or de-registered, with a message naming
// the file, and the program where the Restart Manager names it. Wine's lists
// nobody, so the test build's record gives its answer in the first case; the
// second is what Wine itself gives: the trial open alone, the program not
// named. Released, the same line installs.
TEST_F(Unattended, AFileHeldOpenOutsideStopsBeforeAnythingIsRemoved) {
    const std::string switches = "/VERYSILENT /DIR=\"" + target + "\"";
    ASSERT_EQ(run(switches), 0);
    const std::string dll = common::joinPath({target, "php\\php8.dll"});
    const std::string oldOnly = common::joinPath({target, "old-only.txt"});
    ASSERT_TRUE(writeFile(dll, "an old runtime"));
    ASSERT_TRUE(writeFile(oldOnly, "old"));
    wchar_t own[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    const std::string record = common::joinPath({work, "file users.txt"});
    ASSERT_TRUE(writeFile(record, dll + "\t" + std::to_string(GetCurrentProcessId()) + "\tphp-cgi\n"));
    const struct {
        const char* name;
        bool recorded;
        std::string holder;
    } cases[] = {
        {"the Restart Manager names the program", true, common::toUtf8(own)},
        {"Wine's own Restart Manager: the trial open alone", false, "(not named)"},
    };
    HANDLE held = CreateFileW(common::toUtf16(dll).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment.set("TIRVALEN_FILE_USERS", c.recorded ? std::optional<std::string>(record) : std::nullopt);
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
        EXPECT_EQ(run(switches), 1603);
        const std::string log = defaultLog();
        EXPECT_NE(log.find("held open: " + dll + " by " + c.holder), std::string::npos) << log;
        const std::size_t failure =
            log.find("\"error\":\"Η εγκατάσταση σταμάτησε πριν αφαιρεθεί οτιδήποτε: αρχεία της παλιάς εγκατάστασης");
        EXPECT_NE(failure, std::string::npos) << log;
        EXPECT_NE(log.find("php8.dll (ανοιχτό από ", failure), std::string::npos) << log;
        EXPECT_EQ(log.find("earlier installation "), std::string::npos) << "something was removed\n" << log;
        EXPECT_EQ(log.find("emptying "), std::string::npos) << log;
        EXPECT_EQ(readFile(oldOnly), "old");
        EXPECT_TRUE(exists(common::joinPath({target, "TirvalenLab.exe"})));
        EXPECT_EQ(uninstallValue("InstallLocation"), target);
    }
    CloseHandle(held);
    environment.set("TIRVALEN_FILE_USERS", std::nullopt);
    EXPECT_EQ(run(switches), 0);
    EXPECT_FALSE(exists(oldOnly));
}

// An old folder that cannot be removed (held open without delete sharing,
// as a console whose current folder it is holds it) is left behind, the
// log says so, and the installation goes on.
TEST_F(Unattended, AnOldFolderLeftBehindIsLogged) {
    const std::string switches = "/VERYSILENT /DIR=\"" + target + "\"";
    ASSERT_EQ(run(switches), 0);
    const std::string logs = common::joinPath({target, "logs"});
    ASSERT_TRUE(os::createFolders(logs));
    HANDLE held = CreateFileW(common::toUtf16(logs).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
    EXPECT_EQ(run(switches), 0);
    CloseHandle(held);
    EXPECT_TRUE(exists(logs));
    const std::string log = defaultLog();
    EXPECT_NE(log.find("left behind: remove " + logs + ": "), std::string::npos) << log;
}

// Failures of the installation: exit code 1603 with the failure's status,
// Greek text in full, in the log; a refused folder is left as it was and
// nothing is stopped, removed or registered.
TEST_F(Unattended, FailedInstallationsEndWith1603) {
    const std::string foreign = common::joinPath({work, "Someone Else's"});
    ASSERT_TRUE(os::createFolders(foreign));
    ASSERT_TRUE(writeFile(common::joinPath({foreign, "notes.txt"}), "not ours"));
    const struct {
        const char* name;
        std::string program;
        std::string folder;
        std::string error;
        bool toolsRan;
    } cases[] = {
        {"folder of something else", winePath(TIRVALEN_SETUP_PROGRAM), foreign, "", false},
        {"drive root", winePath(TIRVALEN_SETUP_PROGRAM), "C:\\", "Διάλεξε έγκυρο φάκελο.", false},
        {"damaged payload", winePath(TIRVALEN_DAMAGED_SETUP_PROGRAM), target, "Κατεστραμμένο πακέτο εγκατάστασης.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)os::removeEntry(toolRecord());
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
        EXPECT_EQ(run("/VERYSILENT /DIR=\"" + c.folder + "\"", c.program), 1603);
        const std::string log = defaultLog();
        const std::size_t failure = log.find("status {\"percent\":0,\"message\":\"\",\"done\":true,\"error\":\"" + c.error);
        EXPECT_NE(failure, std::string::npos) << log;
        EXPECT_NE(log.find("exit code 1603 (install failed)", failure), std::string::npos) << log;
        EXPECT_EQ(test_support::readRecordings(toolRecord()).empty(), !c.toolsRan);
        EXPECT_EQ(uninstallValue("DisplayName"), "(no key)");
        expectNoWizard();
    }
    EXPECT_EQ(readFile(common::joinPath({foreign, "notes.txt"})), "not ours");
    auto left = os::listFolder(foreign);
    ASSERT_TRUE(left);
    EXPECT_EQ(left.value().size(), 1U);
}

// An earlier installation that the registry names, installed by the setup
// program itself into a folder of the shop's choosing, with the shop's
// orders in its app\data.
class UnattendedOverAnEarlierInstallation : public Unattended {
protected:
    void SetUp() override {
        Unattended::SetUp();
        forgetInstallation({registered, defaultTarget});
        ASSERT_EQ(run("/VERYSILENT /DIR=\"" + registered + "\""), 0);
        ASSERT_EQ(uninstallValue("InstallLocation"), registered);
        ASSERT_TRUE(writeFile(common::joinPath({registered, "app\\data\\orders.db"}), "17 orders"));
        ASSERT_TRUE(writeFile(common::joinPath({registered, "app\\data\\orders\\order-17.json"}), "{}"));
        (void)os::removeEntry(toolRecord());
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
    }
    void TearDown() override {
        forgetInstallation({registered, defaultTarget});
        Unattended::TearDown();
    }

    void expectOrdersIn(const std::string& folder) const {
        EXPECT_EQ(readFile(common::joinPath({folder, "app\\data\\orders.db"})), "17 orders");
        EXPECT_EQ(readFile(common::joinPath({folder, "app\\data\\orders\\order-17.json"})), "{}");
    }

    const std::string registered = "C:\\Εφαρμογές Καταστήματος\\Tirvalen Lab";
    const std::string defaultTarget = "C:\\Program Files\\Tirvalen Lab";
};

// The documented deployment line has no /DIR: the installation goes where
// the application lives, so the orders stay, and the default folder is never
// made.
TEST_F(UnattendedOverAnEarlierInstallation, WithoutAFolderItUpgradesInPlace) {
    EXPECT_EQ(run("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART"), 0);
    expectOrdersIn(registered);
    EXPECT_TRUE(exists(common::joinPath({registered, "TirvalenLab.exe"})));
    EXPECT_EQ(uninstallValue("InstallLocation"), registered);
    EXPECT_FALSE(exists(defaultTarget));
    const std::string log = defaultLog();
    EXPECT_NE(log.find("no /DIR: the earlier installation's folder " + registered), std::string::npos) << log;
    EXPECT_NE(log.find("installing into " + registered), std::string::npos) << log;
    EXPECT_NE(log.find("exit code 0 (success)"), std::string::npos) << log;
}

// /DIR naming another folder: the earlier installation is removed as the
// wizard warns, but its app\data stays where it was, and the log says where.
TEST_F(UnattendedOverAnEarlierInstallation, AnotherFolderLeavesTheDataInTheOldOne) {
    EXPECT_EQ(run("/VERYSILENT /DIR=\"" + target + "\""), 0);
    expectOrdersIn(registered);
    EXPECT_FALSE(exists(common::joinPath({registered, "TirvalenLab.exe"})));
    EXPECT_FALSE(exists(common::joinPath({registered, "app\\config.php"})));
    EXPECT_TRUE(exists(common::joinPath({target, "TirvalenLab.exe"})));
    EXPECT_EQ(uninstallValue("InstallLocation"), target);
    const std::string log = defaultLog();
    EXPECT_NE(log.find("earlier installation " + registered + ": removed but for its user data; its user data "
                       "stays where it was, in " + registered + "\\app\\data"),
              std::string::npos)
        << log;
}

// /DIR naming a folder that cannot be made (an existing file, a drive that
// does not exist): 1603 before anything is stopped or removed; the earlier
// installation, its orders and its uninstall entry stay.
TEST_F(UnattendedOverAnEarlierInstallation, AFolderThatCannotBeMadeRemovesNothing) {
    const std::string notes = "C:\\kiosk-notes.txt";
    ASSERT_TRUE(writeFile(notes, "call the lab on Monday"));
    char missingDrive = 'Q';
    while (missingDrive > 'D' && exists(std::string(1, missingDrive) + ":\\")) --missingDrive;
    for (const std::string& folder : {notes, std::string(1, missingDrive) + ":\\Tirvalen"}) {
        SCOPED_TRACE(folder);
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
        EXPECT_EQ(run("/VERYSILENT /DIR=\"" + folder + "\""), 1603);
        const std::string log = defaultLog();
        EXPECT_NE(log.find("\"error\":\"Δεν δημιουργήθηκε ο φάκελος."), std::string::npos) << log;
        EXPECT_NE(log.find("exit code 1603 (install failed)"), std::string::npos) << log;
        EXPECT_TRUE(test_support::readRecordings(toolRecord()).empty());
        expectOrdersIn(registered);
        EXPECT_TRUE(exists(common::joinPath({registered, "TirvalenLab.exe"})));
        EXPECT_TRUE(exists(common::joinPath({registered, "app\\config.php"})));
        EXPECT_EQ(uninstallValue("InstallLocation"), registered);
    }
    EXPECT_EQ(readFile(notes), "call the lab on Monday");
    (void)os::removeEntry(notes);
}

// The lines deployment tools send: winget's two for an Inno-style
// installer (its silent and silent-with-progress defaults with its /LOG and
// /DIR) and the habitual Chocolatey and PSADT line, which has no /DIR. Each
// installs, answers 0 and names in its log the switches it ignored.
TEST_F(Unattended, DeploymentToolsLinesInstall) {
    const std::string defaultTarget = "C:\\Program Files\\Tirvalen Lab";
    const std::string logFile = common::joinPath({work, "tool log.txt"});
    const struct {
        const char* tool;
        std::string switches;
        std::string folder;
        std::vector<std::string> ignored;
    } cases[] = {
        {"winget, silent",
         "/SP- /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG=\"" + logFile + "\" /DIR=\"" + target + "\"", target,
         {"/SP-", "/SUPPRESSMSGBOXES", "/NORESTART"}},
        {"winget, silent with progress",
         "/SP- /SILENT /SUPPRESSMSGBOXES /NORESTART /LOG=\"" + logFile + "\" /DIR=\"" + target + "\"", target,
         {"/SP-", "/SUPPRESSMSGBOXES", "/NORESTART"}},
        {"Chocolatey and PSADT",
         "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /CLOSEAPPLICATIONS /NOCANCEL /LOG=\"" + logFile + "\"",
         defaultTarget, {"/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/CLOSEAPPLICATIONS", "/NOCANCEL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        forgetInstallation({target, defaultTarget});
        (void)os::removeEntry(logFile);
        EXPECT_EQ(run(c.switches), 0);
        EXPECT_TRUE(exists(common::joinPath({c.folder, "TirvalenLab.exe"})));
        EXPECT_EQ(uninstallValue("InstallLocation"), c.folder);
        const std::string log = readFile(logFile);
        for (const std::string& name : c.ignored) {
            EXPECT_NE(log.find("switch accepted and ignored: " + name + " ("), std::string::npos) << name << "\n" << log;
        }
        EXPECT_NE(log.find("exit code 0 (success)"), std::string::npos) << log;
        expectNoWizard();
    }
    forgetInstallation({target, defaultTarget});
}

// Switches that are wrong end with 87 before anything is done: no tool
// runs, nothing is installed; the log says why and shows the usage. A
// password given to a switch that is refused never reaches the log.
TEST_F(Unattended, WrongSwitchesEndWith87) {
    const std::vector<std::string> lines = {"/S",
                                            "/VERYSILENT /D=C:\\Lab",
                                            "/VERYSILENT /DIR",
                                            "/VERYSILENT /DIR=Lab",
                                            "/VERYSILENT /DIR=\"C:\\A\" /DIR=\"B\"",
                                            "/SP- /VERYSILENT /CURRENTUSER /DIR=\"" + target + "\"",
                                            "/VERYSILENT /PASSWORD=\"kiosk s3cret\""};
    for (const std::string& switches : lines) {
        SCOPED_TRACE(switches);
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
        EXPECT_EQ(run(switches), 87);
        const std::string log = defaultLog();
        EXPECT_NE(log.find("switches refused: "), std::string::npos) << log;
        EXPECT_NE(log.find("Χρήση: TirvalenLab-Setup.exe"), std::string::npos) << log;
        EXPECT_NE(log.find("exit code 87 (invalid switches)"), std::string::npos) << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    }
    EXPECT_TRUE(test_support::readRecordings(toolRecord()).empty());
    EXPECT_FALSE(exists(target));
    expectNoWizard();
}

// A refused line that names its /LOG logs there, not in the default log; a
// folder on a share is refused as such, not as "not a full path".
TEST_F(Unattended, ARefusedLineLogsToItsLog) {
    const std::string logFile = common::joinPath({work, "refused.log"});
    const struct {
        std::string switches;
        std::string reason;
    } cases[] = {
        {"/VERYSILENT /CURRENTUSER /LOG=\"" + logFile + "\"", "/CURRENTUSER: refused"},
        {"/VERYSILENT /DIR=\"\\\\kiosk-nas\\apps\\Tirvalen Lab\" /LOG=\"" + logFile + "\"",
         "/DIR: a network folder (\\\\kiosk-nas\\apps\\Tirvalen Lab): the unattended installation takes a folder "
         "on a drive letter only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        (void)os::removeEntry(logFile);
        (void)os::removeEntry(common::joinPath({temp, "TirvalenLab-Setup.log"}));
        EXPECT_EQ(run(c.switches), 87);
        const std::string log = readFile(logFile);
        EXPECT_NE(log.find("switches refused: " + c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("exit code 87 (invalid switches)"), std::string::npos) << log;
        EXPECT_TRUE(defaultLog().empty()) << defaultLog();
    }
}

// A second copy while one installs (held in its shortcut step): 1618 at
// once, and the first copy's log is left alone; the first then ends with 0.
TEST_F(Unattended, ASecondCopyWhileOneRunsEndsWith1618) {
    const std::string release = common::joinPath({work, "release"});
    environment.set("TIRVALEN_HOLD", "powershell.exe");
    environment.set("TIRVALEN_RELEASE", release);
    SetupProcess first(winePath(TIRVALEN_SETUP_PROGRAM), "/VERYSILENT /DIR=\"" + target + "\"", work);
    // The bound is for a broken run only: the first copy waits in its tool until released.
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
        for (const test_support::Recording& tool : test_support::readRecordings(toolRecord())) {
            held = held || tool.program == "powershell.exe";
        }
        if (!held) Sleep(100);
    }
    ASSERT_TRUE(held) << "the first copy never reached its shortcut step";
    const std::string logBefore = defaultLog();
    EXPECT_EQ(run("/VERYSILENT /DIR=\"C:\\Another Lab\""), 1618);
    // With its own /LOG the second copy says why it did nothing, there only.
    const std::string secondLog = common::joinPath({work, "second copy.log"});
    EXPECT_EQ(run("/VERYSILENT /DIR=\"C:\\Another Lab\" /LOG=\"" + secondLog + "\""), 1618);
    EXPECT_NE(readFile(secondLog).find("exit code 1618 (another copy running)"), std::string::npos)
        << readFile(secondLog);
    EXPECT_FALSE(exists("C:\\Another Lab"));
    EXPECT_EQ(defaultLog().substr(0, logBefore.size()), logBefore) << "the second copy touched the first one's log";
    ASSERT_TRUE(writeFile(release, ""));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_NE(defaultLog().find(installedMessage), std::string::npos);
}

// A log path whose folder on the way is a link is not followed: the log goes
// to the default place and says why, and nothing is written through the link.
TEST_F(Unattended, ALogBehindALinkIsNotFollowed) {
    const std::string elsewhere = common::joinPath({work, "elsewhere"});
    const std::string link = common::joinPath({work, "planted"});
    ASSERT_TRUE(os::createFolders(elsewhere));
    if (!test_support::makeFolderLink(elsewhere, link)) GTEST_SKIP() << "this system makes no folder links here";
    EXPECT_EQ(run("/VERYSILENT /DIR=\"" + target + "\" /LOG=\"" + link + "\\setup.log\""), 0);
    EXPECT_FALSE(exists(common::joinPath({elsewhere, "setup.log"})));
    EXPECT_NE(defaultLog().find("a folder on the way is a link: " + link), std::string::npos) << defaultLog();
}

// Makes HKEY_LOCAL_MACHINE\SOFTWARE refuse KEY_SET_VALUE and
// KEY_CREATE_SUB_KEY to everyone while the object lives, as a standard
// user's process finds it (Wine runs every program as an administrator, but
// it does check a key's access list), and puts the old list back after.
class MachineSoftwareKeyDenied {
public:
    MachineSoftwareKeyDenied() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, READ_CONTROL | WRITE_DAC, &key) != ERROR_SUCCESS) return;
        key_ = key;
        DWORD size = 0;
        RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
        saved_.resize(size);
        if (RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS) return;
        wchar_t* text = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(saved_.data(), SDDL_REVISION_1,
                                                                  DACL_SECURITY_INFORMATION, &text, nullptr)) {
            return;
        }
        std::wstring sddl(text);
        LocalFree(text);
        const std::size_t firstAce = sddl.find(L'(');
        sddl.insert(firstAce == std::wstring::npos ? sddl.size() : firstAce, L"(D;;0x6;;;WD)");
        PSECURITY_DESCRIPTOR denied = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &denied, nullptr)) return;
        applied_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, denied) == ERROR_SUCCESS;
        LocalFree(denied);
    }
    ~MachineSoftwareKeyDenied() {
        if (applied_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data());
        if (key_ != nullptr) RegCloseKey(key_);
    }
    MachineSoftwareKeyDenied(const MachineSoftwareKeyDenied&) = delete;
    MachineSoftwareKeyDenied& operator=(const MachineSoftwareKeyDenied&) = delete;
    bool applied() const { return applied_; }

private:
    HKEY key_ = nullptr;
    std::vector<BYTE> saved_;
    bool applied_ = false;
};

bool machineSoftwareWritable() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, 0x20006, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Without administrator rights (the privilege test's key refuses writes):
// 740 at once, with the reason in the log; no relaunch through the
// elevation prompt, no tool, nothing installed. With the key's list put
// back, the same command line installs.
TEST_F(Unattended, WithoutRightsEndsWith740AndNoRelaunch) {
    const std::string switches = "/VERYSILENT /DIR=\"" + target + "\"";
    {
        MachineSoftwareKeyDenied denied;
        ASSERT_TRUE(denied.applied());
        ASSERT_FALSE(machineSoftwareWritable()) << "the key's access list is not checked here";
        EXPECT_EQ(run(switches), 740);
    }
    ASSERT_TRUE(machineSoftwareWritable());
    const std::string log = defaultLog();
    EXPECT_NE(log.find("privilege test: HKEY_LOCAL_MACHINE\\SOFTWARE not writable"), std::string::npos) << log;
    EXPECT_NE(log.find("(no relaunch)"), std::string::npos) << log;
    EXPECT_NE(log.find("exit code 740 (elevation required)"), std::string::npos) << log;
    EXPECT_EQ(log.find("relaunch through the elevation prompt"), std::string::npos) << log;
    EXPECT_TRUE(test_support::readRecordings(toolRecord()).empty());
    EXPECT_FALSE(exists(target));
    expectNoWizard();
    EXPECT_EQ(run(switches), 0);
}

// The line `winget install --interactive --location` sends, /LOG and /DIR
// without silence, opens the wizard (here the stand-in runtime playing a
// page's scenario): the folder field is proposed the /DIR folder, the run's
// log goes to the /LOG path (not the default one), and the exit code says how
// the wizard's installation ended: 0 installed, 1602 cancelled before
// installing, 1603 failed.
TEST_F(Unattended, InteractiveLineOpensTheWizardWithTheFolderAndTheLog) {
    const struct {
        const char* name;
        const char* scenario;
        bool holdEarlierProgram;  // held open without sharing by this test: the installation fails
        long exitCode;
        const char* ending;
    } cases[] = {
        {"installs", "interactive_install.scenario", false, 0, "wizard ended, exit code 0 (success)"},
        {"cancelled", "interactive_cancel.scenario", false, 1602, "wizard ended, exit code 1602 (cancelled)"},
        {"fails", "interactive_fails.scenario", true, 1603, "wizard ended, exit code 1603 (install failed)"},
    };
    const std::string logFile = common::joinPath({work, "winget logs", "Tirvalen Lab install.log"});
    ASSERT_TRUE(os::createFolders(common::joinPath({work, "winget logs"})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetInstallation({target});
        (void)os::removeEntry(logFile);
        (void)os::removeEntry(webViewRecord());
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdEarlierProgram) {
            const std::string earlierProgram = common::joinPath({target, "TirvalenLab.exe"});
            ASSERT_TRUE(os::createFolders(target));
            ASSERT_TRUE(writeFile(earlierProgram, "an earlier version"));
            held = CreateFileW(common::toUtf16(earlierProgram).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        environment.set("TIRVALEN_WEBVIEW_SCENARIO",
                        common::joinPath({winePath(TIRVALEN_SOURCE_DIR), "startup\\testdata", c.scenario}));
        EXPECT_EQ(run("/LOG=\"" + logFile + "\" /DIR=\"" + target + "\""), c.exitCode);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        // The page's first call, defaultDir, got the /DIR folder.
        std::string firstAnswer;
        std::istringstream record(readFile(webViewRecord()));
        for (std::string line; std::getline(record, line);) {
            if (line.rfind("answer ", 0) == 0) {
                firstAnswer = line.substr(7);
                break;
            }
        }
        ASSERT_FALSE(firstAnswer.empty()) << "the wizard did not open: " << readFile(webViewRecord());
        EXPECT_EQ(nlohmann::json::parse(firstAnswer), (nlohmann::json{{"id", 1}, {"result", target}}));

        const std::string log = readFile(logFile);
        EXPECT_NE(log.find("wizard opened by switches: folder " + target + ", log " + logFile), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.ending), std::string::npos) << log;
        EXPECT_FALSE(exists(common::joinPath({temp, "TirvalenLab-Setup.log"}))) << "the log went to /LOG's path";
        // Registered only when installed; a cancelled wizard touched nothing.
        EXPECT_EQ(uninstallValue("InstallLocation"), c.exitCode == 0 ? target : std::string("(no key)"));
        if (c.exitCode == 1602) {
            EXPECT_FALSE(exists(target));
        }
    }
}

}  // namespace
