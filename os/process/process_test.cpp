#include "os/process/process.h"

#include <gtest/gtest.h>

namespace os {
namespace {

// Each argument is quoted so that CommandLineToArgvW gives it back unchanged.
TEST(QuoteArgument, FollowsTheCommandLineToArgvRules) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"/IM", "/IM"},
        {"C:\\Program Files\\Tirvalen Lab", "\"C:\\Program Files\\Tirvalen Lab\""},
        {"", "\"\""},
        {"a\\b\\c", "a\\b\\c"},                      // backslashes alone are literal
        {"a b\\", "\"a b\\\\\""},                     // a trailing backslash doubles before the closing quote
        {"C:\\x y\\\\", "\"C:\\x y\\\\\\\\\""},       // two trailing backslashes become four
        {"say \"hi\"", "\"say \\\"hi\\\"\""},         // a quote gets one backslash
        {"a\\\"b", "\"a\\\\\\\"b\""},                 // backslash before a quote: 2n+1
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"\"", "\"\\\"\""},
        {"Φάκελος εγκατάστασης", "\"Φάκελος εγκατάστασης\""},
        {"$env:X;'a'", "$env:X;'a'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(quoteArgument(c.input), c.expected);
    }
}

// The program is always quoted; arguments follow, one blank apart.
TEST(CommandLine, QuotesTheProgramAndEachArgument) {
    EXPECT_EQ(commandLine("C:\\Windows\\System32\\icacls.exe", {"C:\\Apps\\Lab\\app\\data", "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T"}),
              "\"C:\\Windows\\System32\\icacls.exe\" C:\\Apps\\Lab\\app\\data /grant *S-1-5-32-545:(OI)(CI)M /T");
    EXPECT_EQ(commandLine("C:\\t.exe", {}), "\"C:\\t.exe\"");
    EXPECT_EQ(commandLine("C:\\t.exe", {"", "a b"}), "\"C:\\t.exe\" \"\" \"a b\"");
}

// Zero is success; other codes in decimal, from 65536 on in lower-case hexadecimal.
TEST(ExitStatus, TextsByRange) {
    EXPECT_TRUE(exitStatus(0).ok());
    struct Case {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {1, "exit status 1"},
        {128, "exit status 128"},
        {65535, "exit status 65535"},
        {65536, "exit status 0x10000"},
        {0xC0000005u, "exit status 0xc0000005"},
        {0xFFFFFFFFu, "exit status 0xffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto status = exitStatus(c.code);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().text, c.text);
        EXPECT_EQ(status.error().code, c.code);
    }
}

// The tools are named by full path in the system folder, which a test can move.
TEST(SystemTools, FullPathsBelowTheSystemFolder) {
    setSystemFolderForTesting("D:\\Stand-ins\\System32\\");
    EXPECT_EQ(systemToolPath("taskkill.exe"), "D:\\Stand-ins\\System32\\taskkill.exe");
    EXPECT_EQ(powershellPath(), "D:\\Stand-ins\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    setSystemFolderForTesting("");
    EXPECT_NE(systemFolder(), "D:\\Stand-ins\\System32\\");
    EXPECT_TRUE(systemToolPath("icacls.exe").ends_with("\\icacls.exe"));
}

// The runner seam takes every request; runProcessChecked maps its outcome.
TEST(ProcessRunnerSeam, CheckedRunMapsOutcomes) {
    std::vector<ProcessRequest> seen;
    common::Result<ProcessOutcome> next = ProcessOutcome{3, ""};
    setProcessRunnerForTesting([&](const ProcessRequest& request) {
        seen.push_back(request);
        return next;
    });
    auto status = runProcessChecked({"C:\\x.exe", {"a"}});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text, "exit status 3");
    next = common::Error{"start C:\\x.exe: Access is denied.", 5};
    status = runProcessChecked({"C:\\x.exe", {}});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text, "start C:\\x.exe: Access is denied.");
    next = ProcessOutcome{0, "out"};
    EXPECT_TRUE(runProcessChecked({"C:\\x.exe", {}}).ok());
    setProcessRunnerForTesting({});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].arguments, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace os
