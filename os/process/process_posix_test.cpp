#include "os/process/process.h"

#include <gtest/gtest.h>

namespace os {
namespace {

// The POSIX launcher: argv as given, stdout captured, stderr dropped, stdin empty.
TEST(RunProcessPosix, CapturesOutputAndExitCode) {
    auto outcome = runProcess({"/bin/sh", {"-c", "cat; printf '%s|%s' \"$0\" \"$1\"; echo noise >&2; exit 7", "a b", ""}, true});
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(outcome.value().exitCode, 7u);
    EXPECT_EQ(outcome.value().output, "a b|");
}

// Output not asked for is not kept.
TEST(RunProcessPosix, OutputDroppedWhenNotCaptured) {
    auto outcome = runProcess({"/bin/sh", {"-c", "echo x"}});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().exitCode, 0u);
    EXPECT_EQ(outcome.value().output, "");
}

// A program that cannot start is named in the error.
TEST(RunProcessPosix, StartFailureNamesTheProgram) {
    auto outcome = runProcess({"/nonexistent/tool", {}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().text.starts_with("start /nonexistent/tool: ")) << outcome.error().text;
}

}  // namespace
}  // namespace os
