// The setup program end to end under Wine, with the stand-in WebView2 Runtime
// (fake_webview2.cpp) registered the way the real runtime is found: each test
// runs the program with a scenario from wizard/testdata, then reads what the
// stand-in recorded (what the host asked of it, every answer the page got)
// and what the run left behind. Runs on a virtual display
// (on_virtual_display.sh). These tests keep to the host's contract, where a
// scripted page is the better tool; a person's roads through the wizard
// (installing, quitting) are the journeys', with the real page in a real
// browser engine (wizard/journey_test).
#include "common/path.h"
#include "common/text.h"
#include "os/files/files.h"
#include "os/registry/registry.h"
#include "os/session/known_folders.h"
#include "system/product.h"
#include "system/shortcuts.h"
#include "wizard/stand_ins/setup_observer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* windowTitle = "Εγκατάσταση Tirvalen Lab 1.5.11";
constexpr const char* runtimeMessage =
    "Δεν άνοιξε το παράθυρο εγκατάστασης.\nΕγκατέστησε το Microsoft Edge WebView2 Runtime:\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/";
// WebView2Feedback #2030: run without elevation, the runtime's installer
// installs per user again, so the user is told to run it as administrator.
constexpr const char* perUserRuntimeMessage =
    "Δεν άνοιξε το παράθυρο εγκατάστασης.\nΤο Microsoft Edge WebView2 Runtime είναι εγκατεστημένο μόνο για αυτόν τον "
    "χρήστη και πρέπει να εγκατασταθεί για όλους τους χρήστες.\nΚατέβασέ το και εκτέλεσε το πρόγραμμα εγκατάστασής "
    "του ως διαχειριστής (δεξί κλικ, «Εκτέλεση ως διαχειριστής»):\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr DWORD runTimeoutMs = 180000;

// A path of the Linux side as Wine sees it (drive Z: is the root).
std::string winePath(std::string_view unixPath) {
    std::string path = "Z:" + std::string(unixPath);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream file(std::filesystem::path(common::toUtf16(path)), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, std::string_view text) {
    std::ofstream file(std::filesystem::path(common::toUtf16(path)), std::ios::binary | std::ios::trunc);
    file << text;
}

bool exists(const std::string& path) { return GetFileAttributesW(common::toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

void setVariable(const wchar_t* name, const std::string& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : common::toUtf16(value).c_str());
}

// The runtime's Application folder where Windows puts it when no location
// is registered.
std::string defaultApplicationFolder() {
    return common::joinPath({os::knownFolder(os::KnownFolder::programFilesX86), "Microsoft\\EdgeWebView\\Application"});
}

void registerRuntime(HKEY hive, const std::string& folder,
                     stand_in::RuntimeSecurity security = stand_in::RuntimeSecurity::programFiles) {
    ASSERT_EQ(stand_in::registerWebViewRuntime(hive, folder, security), ERROR_SUCCESS);
}

// No registration, and no runtime where Windows would put it.
void unregisterRuntime() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) stand_in::unregisterWebViewRuntime(hive);
    (void)os::removeTree(common::joinPath({defaultApplicationFolder(), ".."}));
}

struct SetupRun {
    DWORD exitCode = 0;
    bool ended = false;
    std::vector<std::string> box;  // texts of the error box, when one showed
};

// One line of the record, split into its kind and the rest.
struct Entry {
    std::string kind;
    std::string text;
};

class WizardWindow : public testing::Test {
protected:
    void SetUp() override {
        unregisterRuntime();
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        work = common::joinPath({winePath(TIRVALEN_E2E_WORK), info->name()});
        (void)os::removeTree(work);
        ASSERT_TRUE(os::createFolders(work));
        temp = common::joinPath({work, "temp"});
        recordPath = common::joinPath({work, "record.txt"});
    }

    void TearDown() override {
        unregisterRuntime();
        for (const wchar_t* name : {L"TMP", L"TEMP", L"TIRVALEN_WEBVIEW_SCENARIO", L"TIRVALEN_WEBVIEW_RECORD",
                                    L"TIRVALEN_WEBVIEW_FAIL"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    static std::string standInRuntime() { return winePath(TIRVALEN_STAND_IN_RUNTIME); }
    static std::string scenario(const char* name) {
        return common::joinPath({winePath(TIRVALEN_SOURCE_DIR), "wizard\\testdata", name});
    }

    // Runs the setup program with the stand-in's scenario and record, and
    // the temporary folder at `temp`; closes an error box that shows with OK.
    SetupRun runSetup(const std::string& scenarioFile, const std::string& fail = {}) {
        EXPECT_TRUE(os::createFolders(temp));
        setVariable(L"TMP", temp);
        setVariable(L"TEMP", temp);
        setVariable(L"TIRVALEN_WEBVIEW_SCENARIO", scenarioFile);
        setVariable(L"TIRVALEN_WEBVIEW_RECORD", recordPath);
        setVariable(L"TIRVALEN_WEBVIEW_FAIL", fail);
        std::wstring program = common::toUtf16(winePath(TIRVALEN_SETUP_PROGRAM));
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        SetupRun run;
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            common::toUtf16(work).c_str(), &startup, &process)) {
            ADD_FAILURE() << "cannot start the setup program: " << GetLastError();
            return run;
        }
        const ULONGLONG deadline = GetTickCount64() + runTimeoutMs;
        while (GetTickCount64() < deadline) {
            if (WaitForSingleObject(process.hProcess, 250) == WAIT_OBJECT_0) {
                run.ended = true;
                break;
            }
            if (HWND box = stand_in::findSetupErrorBox(); box != nullptr && IsWindowVisible(box)) {
                run.box = stand_in::errorBoxTexts(box);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
        if (!run.ended) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 10000);
            ADD_FAILURE() << "the setup program did not end";
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return run;
    }

    // The run's log the setup program left in its temporary folder.
    std::string runLog() const { return readFile(common::joinPath({temp, "TirvalenLab-Setup.log"})); }

    std::vector<Entry> record() const {
        std::vector<Entry> entries;
        std::istringstream lines(readFile(recordPath));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t blank = line.find(' ');
            entries.push_back({line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)});
        }
        return entries;
    }

    static std::vector<std::string> texts(const std::vector<Entry>& entries, std::string_view kind) {
        std::vector<std::string> found;
        for (const Entry& entry : entries) {
            if (entry.kind == kind) found.push_back(entry.text);
        }
        return found;
    }

    // The answers in the order the page got them, with the call before each.
    static std::vector<std::pair<std::string, std::string>> exchanges(const std::vector<Entry>& entries) {
        std::vector<std::pair<std::string, std::string>> found;
        std::string last;
        for (const Entry& entry : entries) {
            if (entry.kind == "call" || entry.kind == "send" || entry.kind == "foreign") {
                last = entry.kind + " " + entry.text;
            } else if (entry.kind == "answer" || entry.kind == "no-answer" || entry.kind == "timeout") {
                found.emplace_back(last, entry.kind == "answer" ? entry.text : entry.kind);
            }
        }
        return found;
    }

    std::string work;
    std::string temp;
    std::string recordPath;
};

// This program's awareness of display scaling, in the stand-in's terms.
std::string ownDpiAwareness() {
    using ContextFunction = HANDLE(WINAPI*)();
    using AwarenessFunction = int(WINAPI*)(HANDLE);
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    auto context = reinterpret_cast<ContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<AwarenessFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    return context && awareness ? std::to_string(awareness(context())) : "unknown";
}

std::string pageFile(const std::string& temp) { return common::joinPath({temp, "tirvalen-lab-setup.html"}); }

std::string pageAddress(const std::string& temp) {
    std::string url = "file:///" + pageFile(temp);
    for (char& c : url) {
        if (c == '\\') c = '/';
    }
    return url;
}

// The window and its web view as the host asks for them, the injected
// scripts before the navigation, and the contract of the nine functions:
// text answers, wrong counts and types refused without a call, an unknown
// name answered with an error, foreign messages and navigations refused.
TEST_F(WizardWindow, MakesTheWindowAndAnswersThePageByTheContract) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    ASSERT_TRUE(os::createFolders(temp));
    writeFile(pageFile(temp), "a page file of an earlier run");
    const SetupRun run = runSetup(scenario("contract.scenario"));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    EXPECT_TRUE(run.box.empty());
    const std::vector<Entry> entries = record();

    // Environment and window.
    EXPECT_EQ(texts(entries, "environment"), std::vector<std::string>{"runtimeType=0 options=null check=1"});
    EXPECT_EQ(texts(entries, "data-folder"), std::vector<std::string>{common::joinPath({temp, "tirvalen-lab-setup-wv"})});
    EXPECT_TRUE(exists(common::joinPath({temp, "tirvalen-lab-setup-wv"})));
    // The de-elevated browser may read the page and fill the data folder.
    EXPECT_EQ(texts(entries, "browser-access"), std::vector<std::string>{"allowed"});
    EXPECT_EQ(texts(entries, "window-title"), std::vector<std::string>{json(windowTitle).dump()});
    EXPECT_EQ(texts(entries, "window-style"), std::vector<std::string>{"overlapped"});
    EXPECT_EQ(texts(entries, "window-visible"), std::vector<std::string>{"1"});
    EXPECT_EQ(texts(entries, "window-icon"), std::vector<std::string>{"standard"});
    const std::vector<std::string> rect = texts(entries, "window-rect");
    ASSERT_EQ(rect.size(), 1U);
    int left = 0, top = 0, width = 0, height = 0, screenWidth = 0, screenHeight = 0;
    ASSERT_EQ(std::sscanf(rect[0].c_str(), "%d %d %d %d screen %d %d", &left, &top, &width, &height, &screenWidth,
                          &screenHeight),
              6);
    EXPECT_EQ(width, 820);
    EXPECT_EQ(height, 560);
    EXPECT_EQ(left, (screenWidth - 820) / 2);
    EXPECT_EQ(top, (screenHeight - 560) / 2);
    // No awareness of display scaling is declared: the same as this test
    // program, which declares none (Wine's default differs from Windows').
    EXPECT_EQ(texts(entries, "dpi-awareness"), std::vector<std::string>{ownDpiAwareness()});
    EXPECT_EQ(texts(entries, "setting"), (std::vector<std::string>{"devTools=0", "contextMenus=0", "browserKeys=0"}));
    EXPECT_EQ(texts(entries, "handler"), (std::vector<std::string>{"WebMessageReceived", "NavigationStarting",
                                                                    "NewWindowRequested", "ProcessFailed"}));
    EXPECT_FALSE(texts(entries, "focus").empty());
    EXPECT_TRUE(texts(entries, "unexpected").empty());

    // The web view fills the client area, also after the window was resized.
    const std::vector<std::string> bounds = texts(entries, "bounds");
    ASSERT_GE(bounds.size(), 2U);
    long l = 0, t = 0, r = 0, b = 0, r2 = 0, b2 = 0;
    ASSERT_EQ(std::sscanf(bounds.front().c_str(), "%ld %ld %ld %ld", &l, &t, &r, &b), 4);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_GT(r, 700);
    EXPECT_LT(r, 820);
    EXPECT_GT(b, 450);
    EXPECT_LT(b, 560);
    ASSERT_EQ(std::sscanf(bounds.back().c_str(), "%ld %ld %ld %ld", &l, &t, &r2, &b2), 4);
    EXPECT_EQ(r2 - r, 80);
    EXPECT_EQ(b2 - b, 40);
    // Moving the window is passed on to the web view, which places its
    // pop-ups and the screen reader's view of the page from it.
    std::size_t movedAt = 0, notifiedAt = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == "move") movedAt = i;
        if (entries[i].kind == "parent-moved" && movedAt != 0) notifiedAt = i;
    }
    ASSERT_NE(movedAt, 0U);
    EXPECT_GT(notifiedAt, movedAt) << "the web view was not told that the window moved";

    // The bridge script and the nine bindings, in order, before the navigation.
    std::vector<std::string> scripts;
    std::size_t navigateAt = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == "script") {
            EXPECT_EQ(navigateAt, 0U) << "script added after the navigation";
            scripts.push_back(json::parse(entries[i].text).get<std::string>());
        } else if (entries[i].kind == "navigate") {
            navigateAt = i;
        }
    }
    ASSERT_EQ(scripts.size(), 10U);
    EXPECT_NE(scripts[0].find("chrome.webview"), std::string::npos);
    const char* names[] = {"defaultDir", "appVersion", "existingInstall", "licenseText", "browseDir",
                           "startInstall", "getInstallStatus", "finish", "quit"};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(scripts[i + 1], "window.__tirvalenHost.bind(\"" + std::string(names[i]) + "\");\n");
    }
    EXPECT_EQ(texts(entries, "navigate"), std::vector<std::string>{pageAddress(temp)});
    EXPECT_EQ(readFile(pageFile(temp)), readFile(winePath(TIRVALEN_SOURCE_DIR "/wizard/assets/wizard.html")));

    // The page's calls and what they got.
    const std::string terms = readFile(winePath(TIRVALEN_SOURCE_DIR "/wizard/assets/terms.txt"));
    const auto answers = exchanges(entries);
    // The answer to quit is queued behind the end of the loop and need not arrive.
    ASSERT_GE(answers.size(), 15U);
    auto result = [&](std::size_t i) { return json::parse(answers[i].second); };
    EXPECT_EQ(result(0), json::parse(R"({"id":1,"result":"1.5.11"})"));
    EXPECT_EQ(result(1)["result"], terms);
    EXPECT_EQ(result(2), json::parse(R"({"id":3,"result":"C:\\Program Files\\Tirvalen Lab"})"));
    EXPECT_TRUE(result(3)["result"].is_string());  // earlier installations of this prefix, if any
    EXPECT_EQ(result(4), json::parse(R"({"id":5,"result":"{\"percent\":0,\"message\":\"\",\"done\":false,\"error\":\"\"}"})"));
    EXPECT_EQ(answers[5].second, R"({"id":6,"error":"function arguments mismatch"})");
    EXPECT_EQ(answers[6].second, R"({"id":7,"error":"function arguments mismatch"})");
    EXPECT_EQ(answers[7].second,
              R"({"id":8,"error":"[json.exception.type_error.302] type must be string, but is number"})");
    EXPECT_EQ(answers[8].second,
              R"({"id":9,"error":"[json.exception.type_error.302] type must be boolean, but is string"})");
    EXPECT_EQ(answers[9].second, R"({"id":10,"error":"function arguments mismatch"})");
    EXPECT_EQ(answers[10].second, R"({"id":77,"error":"unknown function noSuchFunction"})");
    EXPECT_EQ(answers[11].second, "no-answer");  // not JSON: nothing to answer to
    EXPECT_EQ(answers[12].first.rfind("foreign https://", 0), 0U);
    EXPECT_EQ(answers[12].second, "no-answer");
    EXPECT_EQ(answers[13].first.rfind("foreign file:///C:/other.html", 0), 0U);
    EXPECT_EQ(answers[13].second, "no-answer");
    EXPECT_EQ(answers[14].second, R"({"id":11,"result":"1.5.11"})");  // the page is still served
    if (answers.size() > 15) {
        EXPECT_EQ(answers[15].second, R"({"id":12,"result":null})");
    }
    EXPECT_EQ(texts(entries, "navigation").back(), "https://example.com/ cancelled");
    EXPECT_EQ(texts(entries, "newwindow"), std::vector<std::string>{"https://example.com/popup refused"});
    // quit ended the loop; the window and its web view were closed.
    EXPECT_EQ(texts(entries, "close").size(), 1U);
    EXPECT_EQ(texts(entries, "remove-handler").size(), 4U);
}

// A temporary folder with blanks, Greek letters, "%" and "#": the address
// carries the blanks and letters as they are and escapes only "%" and "#";
// the page's messages, which the web view reports from the escaped form of
// the address, are answered. The user closing the window ends the program
// normally.
TEST_F(WizardWindow, ServesThePageFromAFolderWithBlanksGreekPercentAndHash) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    temp = common::joinPath({work, "Προσωρινά 100% #1"});
    const SetupRun run = runSetup(scenario("close.scenario"));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    const std::vector<Entry> entries = record();
    std::string expected = "file:///" + work + "/Προσωρινά 100%25 %231/tirvalen-lab-setup.html";
    for (char& c : expected) {
        if (c == '\\') c = '/';
    }
    EXPECT_EQ(texts(entries, "navigate"), std::vector<std::string>{expected});
    const std::vector<std::string> navigations = texts(entries, "navigation");
    ASSERT_FALSE(navigations.empty());
    EXPECT_NE(navigations[0].find("%CE%A0"), std::string::npos);  // the stand-in reports it escaped
    EXPECT_NE(navigations[0].find(" allowed"), std::string::npos);
    const auto answers = exchanges(entries);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].second, R"({"id":1,"result":"1.5.11"})");
    EXPECT_FALSE(texts(entries, "close-window").empty());
    EXPECT_EQ(texts(entries, "close").size(), 1U);
}

// Without a usable runtime the program shows the runtime message and ends
// with exit code 1: no runtime registered, or one whose web view fails or
// answers success without a settings object.
TEST_F(WizardWindow, ReportsAMissingOrFailingRuntime) {
    const struct {
        const char* name;
        bool registered;
        const char* fail;
    } cases[] = {
        {"not installed", false, ""},
        {"environment fails", true, "environment"},
        {"web view fails", true, "controller"},
        {"settings object missing", true, "null-settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unregisterRuntime();
        if (c.registered) registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
        const SetupRun run = runSetup(scenario("close.scenario"), c.fail);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 1U);
        bool shown = false;
        for (const std::string& text : run.box) shown = shown || text == runtimeMessage;
        EXPECT_TRUE(shown) << (run.box.empty() ? std::string("no box") : run.box.front());
        // The page file was written before the window was made.
        EXPECT_TRUE(exists(pageFile(temp)));
    }
}

// A window closed while the runtime is still starting (a slow machine shows
// it empty for seconds) ends the program as a closed wizard does: exit code
// 0 and no message, although the runtime then fails the web view of the
// window that is gone.
TEST_F(WizardWindow, ClosedWhileTheRuntimeStartsEndsQuietly) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    const SetupRun run = runSetup(scenario("close.scenario"), "closed-while-starting");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    EXPECT_TRUE(run.box.empty()) << (run.box.empty() ? std::string() : run.box.back());
    EXPECT_EQ(texts(record(), "controller"), std::vector<std::string>{"failed, window gone"});
}

// A runtime too old for the accelerator-key setting still shows the wizard.
TEST_F(WizardWindow, RunsOnARuntimeBeforeTheAcceleratorKeySetting) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    const SetupRun run = runSetup(scenario("close.scenario"), "old-settings");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    EXPECT_TRUE(run.box.empty()) << (run.box.empty() ? std::string() : run.box.back());
    const std::vector<Entry> entries = record();
    EXPECT_EQ(texts(entries, "setting"), (std::vector<std::string>{"devTools=0", "contextMenus=0"}));
    EXPECT_EQ(exchanges(entries).size(), 1U) << "the page was not served";
}

// The elevated program loads no code that a user's processes could have
// changed: a per-user runtime is never used, not even when the machine-wide
// one is gone or broken, and a machine-wide one whose folder Users may
// change, or whose files carry Wine's own access lists (owned by the user),
// is refused. Each ends with the runtime message and exit code 1, and the
// log says which runtime was not used and why.
TEST_F(WizardWindow, RefusesARuntimeThatUsersCanChange) {
    const std::string dllPath = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    const std::string brokenRuntime = common::joinPath({work, "broken-runtime"});
    ASSERT_TRUE(os::createFolders(common::joinPath({brokenRuntime, "EBWebView\\x64"})));
    writeFile(common::joinPath({brokenRuntime, dllPath}), "not a DLL");
    // Working copies of the stand-in, so that the access lists handed over
    // for the shared one, which the journeys may be using meanwhile, stay
    // as they are: one that Users may change, one with none handed over.
    const auto copyOfTheStandIn = [&](const char* name) {
        const std::string copy = common::joinPath({work, name});
        EXPECT_TRUE(os::createFolders(common::joinPath({copy, "EBWebView\\x64"})));
        EXPECT_TRUE(CopyFileW(common::toUtf16(common::joinPath({standInRuntime(), dllPath})).c_str(),
                              common::toUtf16(common::joinPath({copy, dllPath})).c_str(), FALSE));
        return copy;
    };
    const std::string changeableRuntime = copyOfTheStandIn("changeable-runtime");
    const std::string unsecuredRuntime = copyOfTheStandIn("unsecured-runtime");
    const std::string machineWide = "WebView2 Runtime of HKEY_LOCAL_MACHINE not usable: ";
    const std::string perUser = "WebView2 Runtime of HKEY_CURRENT_USER not used: a per-user runtime can be changed "
                                "by the user's own processes: ClientState EBWebView \"" + standInRuntime() + "\"";
    const std::string noSuchRuntime = common::joinPath({work, "no-such-runtime"});
    const struct {
        const char* name;
        std::string machineWide;  // empty: none
        stand_in::RuntimeSecurity security;
        bool perUser;
        std::vector<std::string> logged;  // each in the run's log
    } cases[] = {
        {"per-user only", "", stand_in::RuntimeSecurity::programFiles, true, {perUser}},
        {"machine-wide folder gone", noSuchRuntime, stand_in::RuntimeSecurity::programFiles, true,
         {machineWide + "open " + noSuchRuntime + ": ", perUser}},
        {"machine-wide DLL broken", brokenRuntime, stand_in::RuntimeSecurity::programFiles, true,
         {machineWide + "load " + common::joinPath({brokenRuntime, dllPath}) + ": ", perUser}},
        {"Users may change the version folder", changeableRuntime, stand_in::RuntimeSecurity::usersMayWrite, false,
         {machineWide + changeableRuntime +
          ": grants write (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES, DELETE) "
          "to S-1-5-32-545"}},
        {"Wine's own access lists", unsecuredRuntime, stand_in::RuntimeSecurity::asWineReports, false,
         {machineWide + unsecuredRuntime + ": owner S-1-5-21-", " is not SYSTEM, Administrators or TrustedInstaller"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unregisterRuntime();
        if (!c.machineWide.empty()) registerRuntime(HKEY_LOCAL_MACHINE, c.machineWide, c.security);
        if (c.perUser) registerRuntime(HKEY_CURRENT_USER, standInRuntime());
        (void)os::removeTree(recordPath);
        const SetupRun run = runSetup(scenario("close.scenario"));
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 1U);
        bool shown = false;
        // A per-user runtime registered: install it for all users, not again.
        const char* message = c.perUser ? perUserRuntimeMessage : runtimeMessage;
        for (const std::string& text : run.box) shown = shown || text == message;
        EXPECT_TRUE(shown) << (run.box.empty() ? std::string("no box") : run.box.front());
        EXPECT_TRUE(texts(record(), "environment").empty()) << "the runtime was loaded";
        const std::string log = runLog();
        for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
}

// A copy of the stand-in runtime as the version folder `folder`, with the
// access lists of `security` handed over.
void placeRuntime(const std::string& folder, stand_in::RuntimeSecurity security) {
    const std::string dll = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    ASSERT_TRUE(os::createFolders(common::joinPath({folder, "EBWebView\\x64"})));
    ASSERT_TRUE(CopyFileW(common::toUtf16(common::joinPath({winePath(TIRVALEN_STAND_IN_RUNTIME), dll})).c_str(),
                          common::toUtf16(common::joinPath({folder, dll})).c_str(), FALSE));
    ASSERT_EQ(stand_in::secureRuntimeFiles(folder, security), ERROR_SUCCESS);
}

// The runtime found however its installer and updater left the registry,
// each layout from a public report: the first candidate that passes is
// used, every one passed over is logged with the reason, and the runtime
// message comes only when none passes. A per-user registration and an
// Application folder that Users may change are refused.
TEST_F(WizardWindow, FindsTheRuntimeThroughEachRegistration) {
    const std::string present = "120.0.2210.91";
    const std::string application = common::joinPath({work, "Application"});
    const std::string registered = common::joinPath({application, present});
    const std::string removed = common::joinPath({application, "119.0.0.1"});
    const std::string fallback = defaultApplicationFolder();
    const std::string found = "WebView2 Runtime of HKEY_LOCAL_MACHINE: ";
    using Security = stand_in::RuntimeSecurity;
    const struct {
        const char* name;
        stand_in::RuntimeRegistration machineWide;
        stand_in::RuntimeRegistration perUser;
        std::string runtimeAt;  // the version folder made, with its Application folder's access list
        Security security;
        bool window;
        std::vector<std::string> logged;
    } cases[] = {
        {"EBWebView only (#5052)", {registered, "", "", ""}, {}, registered, Security::programFiles, true,
         {found + registered + ", version " + present + ", found through ClientState EBWebView"}},
        {"EBWebView gone, pv in ClientState (WebView2Samples #189)", {"", present, "", ""}, {},
         common::joinPath({fallback, present}), Security::programFiles, true,
         {found + common::joinPath({fallback, present}) + ", version " + present + ", found through ClientState pv"}},
        {"Clients only, with location (documented)", {"", "", present, application}, {}, registered,
         Security::programFiles, true, {found + registered + ", version " + present + ", found through Clients pv"}},
        {"HKLM pv 0.0.0.0 with the folder present (#2331)", {"", "", "0.0.0.0", application}, {}, registered,
         Security::programFiles, true,
         {"Clients pv \"0.0.0.0\"", found + registered + ", version " + present +
                                        ", found through version folder in " + application}},
        {"EBWebView naming a removed older version, pv the present one (#2019, #5052)",
         {removed, present, "", application}, {}, registered, Security::programFiles, true,
         {"WebView2 Runtime candidate " + removed + " (ClientState EBWebView) passed over: open " + removed + ": ",
          found + registered + ", version " + present + ", found through ClientState pv"}},
        {"nothing registered, the folder present (#2019)", {}, {}, common::joinPath({fallback, present}),
         Security::programFiles, true,
         {found + common::joinPath({fallback, present}) + ", version " + present + ", found through version folder in " +
          fallback}},
        {"HKCU only", {}, {"", "", present, application}, registered, Security::programFiles, false,
         {"WebView2 Runtime of HKEY_LOCAL_MACHINE not usable: no runtime registered, and no version folder in " +
              fallback,
          "WebView2 Runtime of HKEY_CURRENT_USER not used: a per-user runtime can be changed by the user's own "
          "processes: ClientState EBWebView (none), ClientState pv (none), Clients pv \"" + present +
              "\", Clients location \"" + application + "\""}},
        {"an Application folder Users may write", {"", "", present, application}, {}, registered,
         Security::usersMayWriteApplication, false,
         {"WebView2 Runtime candidate " + registered + " (Clients pv) passed over: " + application +
          ": grants write (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES, DELETE) "
          "to S-1-5-32-545"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unregisterRuntime();
        (void)os::removeTree(application);
        placeRuntime(c.runtimeAt, c.security);
        ASSERT_EQ(stand_in::writeRuntimeRegistration(HKEY_LOCAL_MACHINE, c.machineWide), ERROR_SUCCESS);
        ASSERT_EQ(stand_in::writeRuntimeRegistration(HKEY_CURRENT_USER, c.perUser), ERROR_SUCCESS);
        (void)os::removeTree(recordPath);
        const SetupRun setup = runSetup(scenario("close.scenario"));
        ASSERT_TRUE(setup.ended);
        const std::string log = runLog();
        writeFile(common::joinPath({work, "run-" + std::to_string(++run) + ".log"}), log);
        if (c.window) {
            EXPECT_EQ(setup.exitCode, 0U);
            EXPECT_TRUE(setup.box.empty()) << (setup.box.empty() ? std::string() : setup.box.back()) << "\n" << log;
            EXPECT_EQ(texts(record(), "environment").size(), 1U) << "the runtime was not loaded";
        } else {
            EXPECT_EQ(setup.exitCode, 1U);
            bool shown = false;
            const bool perUser = !c.perUser.clientsVersion.empty() || !c.perUser.clientStateFolder.empty();
            const char* message = perUser ? perUserRuntimeMessage : runtimeMessage;
            for (const std::string& text : setup.box) shown = shown || text == message;
            EXPECT_TRUE(shown) << (setup.box.empty() ? std::string("no box") : setup.box.front());
            EXPECT_TRUE(texts(record(), "environment").empty()) << "the runtime was loaded";
        }
        for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// A runtime folder whose DLL loads but whose environment or web view
// cannot be made (a stale folder left behind by an update), or that is older
// than the interfaces the program calls, is passed over for the next
// candidate, and the log says why; the wizard opens on the next one.
TEST_F(WizardWindow, TriesTheNextRuntimeWhenOneCannotBeUsed) {
    const std::string application = common::joinPath({work, "Application"});
    const std::string next = "119.0.2151.97";
    const std::string nextFolder = common::joinPath({application, next});
    const std::string found = "WebView2 Runtime of HKEY_LOCAL_MACHINE: ";
    const struct {
        const char* name;
        std::string first;       // the version folder that EBWebView names
        const char* failMarker;  // a file beside the first one's DLL that fails it, or null
        std::string reason;      // why the first one was passed over
        std::size_t environments;  // environments asked for
    } cases[] = {
        {"environment fails", "120.0.2210.91", "fail-environment", "create the WebView2 environment: ", 2},
        {"web view fails", "120.0.2210.91", "fail-controller", "create the WebView2 controller: ", 2},
        {"older than the interfaces", "85.0.564.40", nullptr,
         "version 85.0.564.40 is older than 86.0.616.0, the first whose WebView2 interfaces this program calls", 1},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unregisterRuntime();
        (void)os::removeTree(application);
        const std::string firstFolder = common::joinPath({application, c.first});
        placeRuntime(firstFolder, stand_in::RuntimeSecurity::programFiles);
        placeRuntime(nextFolder, stand_in::RuntimeSecurity::programFiles);
        if (c.failMarker != nullptr) writeFile(common::joinPath({firstFolder, "EBWebView\\x64", c.failMarker}), "");
        ASSERT_EQ(stand_in::writeRuntimeRegistration(HKEY_LOCAL_MACHINE, {firstFolder, "", next, application}),
                  ERROR_SUCCESS);
        (void)os::removeTree(recordPath);
        const SetupRun setup = runSetup(scenario("close.scenario"));
        ASSERT_TRUE(setup.ended);
        const std::string log = runLog();
        writeFile(common::joinPath({work, "run-" + std::to_string(++run) + ".log"}), log);
        EXPECT_EQ(setup.exitCode, 0U);
        EXPECT_TRUE(setup.box.empty()) << (setup.box.empty() ? std::string() : setup.box.back()) << "\n" << log;
        const std::vector<Entry> entries = record();
        EXPECT_EQ(texts(entries, "environment").size(), c.environments);
        EXPECT_EQ(exchanges(entries).size(), 1U) << "the page was not served";
        const std::string passedOver =
            "WebView2 Runtime candidate " + firstFolder + " (ClientState EBWebView) passed over: " + c.reason;
        const std::string used = found + nextFolder + ", version " + next + ", found through Clients pv";
        const std::size_t passedAt = log.find(passedOver);
        EXPECT_NE(passedAt, std::string::npos) << passedOver << "\n" << log;
        EXPECT_NE(log.find(used, passedAt == std::string::npos ? 0 : passedAt), std::string::npos)
            << used << "\n" << log;
    }
}

// A second start right after the first meets the first one's browser
// processes still ending, holding files in the data folder. Released after
// 2 s, the wizard opens and the log shows the wait; held for good, the
// program says that the folder is in use and which file, never that the
// runtime is missing. An entry whose removal is refused (access denied: a
// file mapped into another process's memory refuses its deletion on Windows
// as under Wine) is no browser still ending: its own message, at once.
TEST_F(WizardWindow, WaitsForThePreviousRunsBrowserToLetGoOfTheDataFolder) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    const std::string dataFolder = common::joinPath({temp, "tirvalen-lab-setup-wv"});
    const std::string heldFile = common::joinPath({dataFolder, "EBWebView\\Default\\Cache\\data_1"});
    const std::string inUse = "Ο φάκελος δεδομένων του παραθύρου εγκατάστασης είναι ακόμη σε χρήση από προηγούμενη "
                              "εκτέλεση.\nΠερίμενε λίγο και ξεκίνησε ξανά την εγκατάσταση:\nremove " + heldFile + ": ";
    const std::string refused = "Ο φάκελος δεδομένων του παραθύρου εγκατάστασης από προηγούμενη εκτέλεση δεν "
                                "διαγράφεται: κάποιο στοιχείο του είναι προστατευμένο ή δεν επιτρέπεται η πρόσβαση σε "
                                "αυτό.\nΔιάγραψε τον φάκελο και ξεκίνησε ξανά την εγκατάσταση:\nremove " + heldFile +
                                ": " + os::systemMessage(ERROR_ACCESS_DENIED);
    const struct {
        const char* name;
        bool mapped;    // held mapped, shared for reading, writing and deletion; else held unshared for deletion
        bool released;  // let go after 2 s
    } cases[] = {
        {"released after 2 s", false, true},
        {"held for good", false, false},
        {"mapped: access denied", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(os::createFolders(common::joinPath({heldFile, ".."})));
        // As the browser holds its files: others may read, none may delete.
        const DWORD sharing = c.mapped ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
        HANDLE browserFile = CreateFileW(common::toUtf16(heldFile).c_str(), GENERIC_READ | GENERIC_WRITE, sharing,
                                         nullptr, OPEN_ALWAYS, 0, nullptr);
        ASSERT_NE(browserFile, INVALID_HANDLE_VALUE) << GetLastError();
        HANDLE mapping = nullptr;
        void* view = nullptr;
        if (c.mapped) {
            mapping = CreateFileMappingW(browserFile, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
            ASSERT_NE(mapping, nullptr) << GetLastError();
            view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
            ASSERT_NE(view, nullptr) << GetLastError();
        }
        std::thread browserEnds;
        if (c.released) {
            browserEnds = std::thread([browserFile] {
                Sleep(2000);
                CloseHandle(browserFile);
            });
        }
        const SetupRun run = runSetup(scenario("close.scenario"));
        if (browserEnds.joinable()) browserEnds.join();
        if (view != nullptr) UnmapViewOfFile(view);
        if (mapping != nullptr) CloseHandle(mapping);
        if (!c.released) CloseHandle(browserFile);
        ASSERT_TRUE(run.ended);
        const std::string log = runLog();
        writeFile(common::joinPath({work, std::string(c.name).substr(0, 4) + ".log"}), log);
        const std::string waiting = "web view data folder in use, waiting up to 15000 ms: remove " + heldFile + ": ";
        const bool waited = log.find(waiting) != std::string::npos;
        EXPECT_EQ(waited, !c.mapped) << log;
        if (c.released) {
            EXPECT_EQ(run.exitCode, 0U);
            EXPECT_TRUE(run.box.empty()) << (run.box.empty() ? std::string() : run.box.back());
            EXPECT_NE(log.find("web view data folder free after "), std::string::npos) << log;
            EXPECT_EQ(texts(record(), "environment").size(), 1U) << "the wizard did not open";
        } else {
            EXPECT_EQ(run.exitCode, 1U);
            bool shown = false;
            for (const std::string& text : run.box) shown = shown || text.rfind(c.mapped ? refused : inUse, 0) == 0;
            EXPECT_TRUE(shown) << (run.box.empty() ? std::string("no box") : run.box.front());
            const std::string logged = c.mapped ? "web view data folder refused: remove " + heldFile + ": "
                                                : "web view data folder still in use: remove " + heldFile + ": ";
            EXPECT_NE(log.find(logged), std::string::npos) << log;
        }
        (void)os::removeTree(recordPath);
    }
}

// Every failed browser process goes into the log with what the runtime's
// event tells of it, as far as its version of the arguments goes, and the
// wizard goes on as before.
TEST_F(WizardWindow, LogsEveryFailedBrowserProcess) {
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    const SetupRun run = runSetup(scenario("close.scenario"), "process-failed");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    EXPECT_TRUE(run.box.empty()) << (run.box.empty() ? std::string() : run.box.back());
    EXPECT_EQ(texts(record(), "process-failed"), (std::vector<std::string>{"6", "1", "12"}));
    const std::string log = runLog();
    for (const char* line : {
             "web view process failed: GPU process exited (kind 6), reason crashed (3), exit code -1073741819 "
             "(0xC0000005), process \"GPU\"\n",
             "web view process failed: render process exited (kind 1); this runtime tells no reason or exit code\n",
             "web view process failed: unknown (kind 12), reason unknown (9), exit code 1 (0x00000001)\n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(exchanges(record()).size(), 1U) << "the page was not served";
}

// What an installation leaves in the shared Wine prefix: the folder, the
// uninstall entries and the Start-menu folder.
void removeInstallation(const std::string& target) {
    (void)os::removeTree(target);
    (void)os::removeTree(sys::startMenuFolder());
    for (auto hive : {os::RegistryHive::localMachine, os::RegistryHive::currentUser}) {
        (void)os::systemRegistry().deleteKey(hive, sys::uninstallKeyPath);
    }
}

// An installation that fails leaves a log that says what failed, where and
// why: here an earlier version's program that another program (this test)
// holds open without sharing, so nothing may be removed. The tool run before
// the failure is in it with its exit status and time.
TEST_F(WizardWindow, FailedInstallationLeavesALogThatSaysWhy) {
    const std::string target = "C:\\Tirvalen Lab E2E Fail";
    removeInstallation(target);
    ASSERT_TRUE(os::createFolders(common::joinPath({target, "app"})));
    const std::string earlierProgram = common::joinPath({target, "TirvalenLab.exe"});
    writeFile(earlierProgram, "an earlier version");
    registerRuntime(HKEY_LOCAL_MACHINE, standInRuntime());
    HANDLE held =
        CreateFileW(common::toUtf16(earlierProgram).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const SetupRun run = runSetup(scenario("install_fails.scenario"));
    CloseHandle(held);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0U);
    const std::string log = runLog();
    // The final status with its Greek text and the system's reason, the path included.
    const std::size_t failure = log.find("status {\"percent\":0,\"message\":\"\",\"done\":true,\"error\":\"");
    ASSERT_NE(failure, std::string::npos) << log;
    const std::string failureLine = log.substr(failure, log.find('\n', failure) - failure);
    EXPECT_NE(failureLine.find("Tirvalen Lab E2E Fail"), std::string::npos) << failureLine;
    // The tool that ran before it, with how it ended and how long it took.
    const std::size_t tool = log.find("taskkill.exe\" /IM TirvalenLab.exe /T /F");
    ASSERT_NE(tool, std::string::npos) << log;
    const std::size_t ended = log.find("ended after ", tool);
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_NE(log.substr(ended, log.find('\n', ended) - ended).find(" ms: exit status "), std::string::npos);
    EXPECT_LT(ended, failure);
    EXPECT_NE(log.find("page calls quit []"), std::string::npos);
    removeInstallation(target);
}

}  // namespace
