#include "wizard/folder_picker.h"

#include "os/process/environment.h"
#include "os/process/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wizard {
namespace {

// Sets one environment variable for the length of a test and puts the old
// value back (an empty old value is restored as unset).
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string_view> value)
        : name_(std::move(name)), saved_(os::environmentVariable(name_)) {
        os::setEnvironmentVariable(name_, value);
    }
    ~ScopedVariable() {
        os::setEnvironmentVariable(name_, saved_.empty() ? std::nullopt
                                                                    : std::optional<std::string_view>(saved_));
    }

private:
    std::string name_;
    std::string saved_;
};

// Stands in for the launcher: records each request and answers with a set
// outcome, or with a start failure.
class RecordingRunner {
public:
    RecordingRunner() {
        os::setProcessRunnerForTesting([this](const os::ProcessRequest& request) -> common::Result<os::ProcessOutcome> {
            requests.push_back(request);
            if (startFails) return common::Error{"start " + request.program + ": The system cannot find the file specified.", 2};
            return outcome;
        });
    }
    ~RecordingRunner() { os::setProcessRunnerForTesting({}); }

    std::vector<os::ProcessRequest> requests;
    os::ProcessOutcome outcome;
    bool startFails = false;
};

constexpr const char* greekFolder = "C:\\Φωτογραφίες\\Εργαστήριο";
// Base64 of greekFolder's UTF-8 bytes, as System.Convert writes it.
constexpr const char* greekFolderBase64 = "QzpczqbPic+Ezr/Os8+BzrHPhs6vzrXPglzOlc+BzrPOsc+Dz4TOrs+BzrnOvw==";

// ProgramFiles in its usual and unusual forms, unset and empty.
TEST(DefaultDir, JoinsProgramFilesWithTheProductFolder) {
    struct Case {
        const char* name;
        std::optional<std::string_view> programFiles;
        const char* expected;
    } const cases[] = {
        {"usual", "C:\\Program Files", "C:\\Program Files\\Tirvalen Lab"},
        {"trailing backslash", "C:\\Program Files\\", "C:\\Program Files\\Tirvalen Lab"},
        {"other drive", "D:\\Apps", "D:\\Apps\\Tirvalen Lab"},
        {"forward slashes and dots", "D:/Apps/./x/..", "D:\\Apps\\Tirvalen Lab"},
        {"unset", std::nullopt, "C:\\Program Files\\Tirvalen Lab"},
        {"empty", "", "C:\\Program Files\\Tirvalen Lab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable programFiles("ProgramFiles", c.programFiles);
        EXPECT_EQ(defaultDir(), c.expected);
    }
}

// The whole script for one folder: every statement of the dialog, the
// description and the folder as literals, no double quote anywhere.
TEST(FolderDialogScript, ShowsTheDialogAndWritesTheChoiceAsBase64) {
    EXPECT_EQ(folderDialogScript("C:\\Program Files\\Tirvalen Lab"),
              "Add-Type -AssemblyName System.Windows.Forms; "
              "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog; "
              "$dialog.Description = 'Φάκελος εγκατάστασης Tirvalen Lab'; "
              "$dialog.SelectedPath = 'C:\\Program Files\\Tirvalen Lab'; "
              "$dialog.ShowNewFolderButton = $true; "
              "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { "
              "[Console]::Out.Write([System.Convert]::ToBase64String("
              "[System.Text.Encoding]::UTF8.GetBytes($dialog.SelectedPath))) }");
}

// Start folders that would run or expand something in a double-quoted or
// bare string: each arrives as one single-quoted literal with every single
// quote of the host doubled, so the host takes it verbatim.
TEST(FolderDialogScript, StartFolderIsALiteralThatExpandsNothing) {
    struct Case {
        const char* name;
        const char* start;
        const char* literal;
    } const cases[] = {
        {"variable", "C:\\$env:TEMP\\$HOME", "'C:\\$env:TEMP\\$HOME'"},
        {"sub-expression", "C:\\$(Remove-Item C:\\x)", "'C:\\$(Remove-Item C:\\x)'"},
        {"backtick escape", "C:\\a`nb`$", "'C:\\a`nb`$'"},
        {"apostrophe", "C:\\O'Brien", "'C:\\O''Brien'"},
        {"apostrophe ending the text", "C:\\x'", "'C:\\x'''"},
        {"typographic quotes", "C:\\\u2018a\u2019\u201a\u201b", "'C:\\\u2018\u2018a\u2019\u2019\u201a\u201a\u201b\u201b'"},
        {"break out attempt", "x'; Remove-Item C:\\ -Recurse; '", "'x''; Remove-Item C:\\ -Recurse; '''"},
        {"double quote", "C:\\a\"b", "'C:\\a\"b'"},
        {"placeholder text", "C:\\{start}\\{description}", "'C:\\{start}\\{description}'"},
        {"surrounding blanks kept", "  C:\\x  ", "'  C:\\x  '"},
        {"Greek", greekFolder, "'C:\\Φωτογραφίες\\Εργαστήριο'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = folderDialogScript(c.start);
        EXPECT_NE(script.find("$dialog.SelectedPath = " + std::string(c.literal) + "; $dialog.ShowNewFolderButton"),
                  std::string::npos)
            << script;
    }
    // Only the folder text itself may bring a double quote in.
    EXPECT_EQ(folderDialogScript("").find('"'), std::string::npos);
}

// browseDir hands the host exactly six arguments and captures its output.
TEST(BrowseDir, RunsTheScriptHostWithSixArguments) {
    RecordingRunner runner;
    runner.outcome = {0, greekFolderBase64};
    EXPECT_EQ(browseDir("D:\\Photos"), greekFolder);
    ASSERT_EQ(runner.requests.size(), 1u);
    const os::ProcessRequest& request = runner.requests[0];
    EXPECT_EQ(request.program, os::powershellPath());
    EXPECT_TRUE(request.captureOutput);
    const std::vector<std::string> expected = {"-STA",    "-NoProfile", "-ExecutionPolicy",
                                               "Bypass", "-Command",   folderDialogScript("D:\\Photos")};
    EXPECT_EQ(request.arguments, expected);
}

// The start folder: the argument unchanged when it holds more than blanks,
// else the default folder.
TEST(BrowseDir, ChoosesTheStartFolder) {
    ScopedVariable programFiles("ProgramFiles", "E:\\Programs");
    struct Case {
        const char* name;
        const char* argument;
        const char* start;
    } const cases[] = {
        {"empty", "", "E:\\Programs\\Tirvalen Lab"},
        {"blanks", " \t\u00a0 ", "E:\\Programs\\Tirvalen Lab"},
        {"surrounded by blanks", "  C:\\Apps\\Lab  ", "  C:\\Apps\\Lab  "},
        {"not cleaned", "C:/Apps//Lab/", "C:/Apps//Lab/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner runner;
        (void)browseDir(c.argument);
        ASSERT_EQ(runner.requests.size(), 1u);
        EXPECT_EQ(runner.requests[0].arguments.back(), folderDialogScript(c.start));
    }
}

// What the host's end and output turn into: the folder, trimmed, or nothing.
TEST(BrowseDir, ResultFromTheHostsEnd) {
    struct Case {
        const char* name;
        bool startFails;
        std::uint32_t exitCode;
        const char* output;
        const char* expected;
    } const cases[] = {
        {"chosen", false, 0, "QzpcQXBwc1xMYWI=", "C:\\Apps\\Lab"},
        {"chosen, line end after the output", false, 0, "QzpcQXBwc1xMYWI=\r\n", "C:\\Apps\\Lab"},
        {"chosen, Greek", false, 0, greekFolderBase64, greekFolder},
        {"chosen folder with blanks around it", false, 0, "ICBDOlxBcHBzXExhYiAK", "C:\\Apps\\Lab"},
        {"cancelled: nothing written", false, 0, "", ""},
        {"host failed", false, 1, "QzpcQXBwc1xMYWI=", ""},
        {"host crashed", false, 0xC0000005u, "", ""},
        {"host missing", true, 0, "", ""},
        {"not base64", false, 0, "C:\\Apps\\Lab", ""},
        {"bad padding", false, 0, "QzpcQXBwc1xMYWI=QQ==", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner runner;
        runner.startFails = c.startFails;
        runner.outcome = {c.exitCode, c.output};
        EXPECT_EQ(browseDir("C:\\x"), c.expected);
    }
}

}  // namespace
}  // namespace wizard
