#include "common/path.h"

#include <gtest/gtest.h>

namespace common {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

// Cleaning: volume names stay, separators normalise, dot elements resolve.
TEST(CleanPath, FollowsTheWindowsRules) {
    const Case cases[] = {
        {"", "."},
        {".", "."},
        {"C:", "C:."},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:\\Apps\\Lab\\", "C:\\Apps\\Lab"},
        {"D:/Data/Lab", "D:\\Data\\Lab"},
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"\\..\\x", "\\x"},
        {"..\\..\\x", "..\\..\\x"},
        {"a\\..\\..\\x", "..\\x"},
        {"a\\..", "."},
        {"Apps", "Apps"},
        {"C:relative\\..\\x", "C:x"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"\\\\host\\share\\", "\\\\host\\share\\"},
        {"//host/share/a/../b", "\\\\host\\share\\b"},
        {"\\\\host\\share\\..\\..", "\\\\host\\share\\"},
        {"\\\\.\\C:\\x\\..", "\\\\.\\C:\\"},
        {"\\\\?\\UNC\\host\\share\\dir", "\\\\?\\UNC\\host\\share\\dir"},
        {"a/../c:x", ".\\c:x"},
        {"C:\\Πρόγραμμα\\Εφαρμογή\\", "C:\\Πρόγραμμα\\Εφαρμογή"},
        {"\\abs\\x.txt", "\\abs\\x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(cleanPath(c.input), c.expected);
    }
}

// Joining: one backslash between parts, empty parts skipped, drive colons kept.
TEST(JoinPath, JoinsWithOneBackslashAndCleans) {
    EXPECT_EQ(joinPath({"C:\\Program Files", "Tirvalen Lab"}), "C:\\Program Files\\Tirvalen Lab");
    EXPECT_EQ(joinPath({"C:\\Program Files\\", "Tirvalen Lab"}), "C:\\Program Files\\Tirvalen Lab");
    EXPECT_EQ(joinPath({"C:\\x\\", "\\\\y"}), "C:\\x\\y");
    EXPECT_EQ(joinPath({"", "Programs", "Tirvalen Lab"}), "Programs\\Tirvalen Lab");
    EXPECT_EQ(joinPath({"", "Desktop"}), "Desktop");
    EXPECT_EQ(joinPath({"\\", "Desktop"}), "\\Desktop");
    EXPECT_EQ(joinPath({"C:", "f"}), "C:f");
    EXPECT_EQ(joinPath({"C:", "\\f"}), "C:\\f");
    EXPECT_EQ(joinPath({"C:\\t", "../../x.txt"}), "C:\\x.txt");
    EXPECT_EQ(joinPath({"", ""}), "");
}

// Comparison form: cleaned and lower-cased, Greek included.
TEST(ComparisonForm, LowerCasesEveryScript) {
    EXPECT_EQ(comparisonForm("C:/Program Files/Tirvalen Lab/"), "c:\\program files\\tirvalen lab");
    EXPECT_EQ(comparisonForm("D:\\ΕΦΑΡΜΟΓΈΣ\\Άλφα"), "d:\\εφαρμογέσ\\άλφα");
}

TEST(IsRootPath, OnlyRootsEndInASeparator) {
    EXPECT_TRUE(isRootPath(cleanPath("C:\\")));
    EXPECT_TRUE(isRootPath(cleanPath("\\\\host\\share\\")));
    EXPECT_FALSE(isRootPath(cleanPath("C:\\Apps\\")));
}

}  // namespace
}  // namespace common
