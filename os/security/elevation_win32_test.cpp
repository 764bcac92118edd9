// The Win32 side of the privilege questions, where a test can ask them
// without launching anything.
#include "os/security/elevation.h"

#include "os/files/files.h"

#include <gtest/gtest.h>

namespace {

// The program's own path: a full path to this test program, which exists.
TEST(OwnExecutablePath, IsTheFullPathOfThisProgram) {
    const common::Result<std::string> path = os::ownExecutablePath();
    ASSERT_TRUE(path.ok()) << path.error().text;
    EXPECT_EQ(path.value().substr(1, 2), ":\\");
    EXPECT_TRUE(path.value().ends_with("\\os_security_tests.exe")) << path.value();
    const common::Result<os::EntryInfo> info = os::attributes(path.value());
    ASSERT_TRUE(info.ok()) << info.error().text;
    EXPECT_EQ(info.value().kind, os::EntryKind::file);
}

}  // namespace
