#include "install/extraction/meeting_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace install {
namespace {

// Splits "a\b\c" into its elements; "" is the target itself.
std::vector<std::string> elementsOf(const std::string& landed) {
    std::vector<std::string> elements;
    for (std::size_t start = 0; start < landed.size();) {
        const std::size_t end = std::min(landed.find('\\', start), landed.size());
        elements.push_back(landed.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

struct Case {
    const char* label;
    std::vector<std::string> landed;  // in archive order
    std::vector<std::size_t> after;   // what each waits for
};

constexpr std::size_t none = kNoEntry;

// Each entry waits for the latest earlier one that is the same file on NTFS,
// names a folder on its way or lies below it; others run at once. Names that
// differ only as NTFS's upper-case table ignores meet (case in any script,
// Greek final and medial sigma, dotless i); a possible short name meets all
// of its folder, both ways.
TEST(MeetingNames, EntriesThatMeetOnNtfsWaitForEachOther) {
    const Case cases[] = {
        {"apart", {"a\\x", "a\\y", "b"}, {none, none, none}},
        {"same name, any case", {"App\\X.php", "app\\x.PHP", "APP\\x.php"}, {none, 0, 1}},
        {"final and medial sigma", {"docs\\ΟΔΗΓΟΣ.pdf", "docs\\οδηγος.pdf", "docs\\οδηγοσ.pdf"}, {none, 0, 1}},
        {"dotless i and long s",
         {"TirvalenLab.exe", "Tırvalenlab.exe", "x\\ſetup.ps1", "x\\SETUP.ps1"},
         {none, 0, none, 2}},
        {"a folder on the way", {"php", "PHP\\ext\\a.dll", "php\\b.dll"}, {none, 0, 0}},
        {"below the name", {"php\\ext\\a.dll", "php\\b.dll", "Php"}, {none, none, 1}},
        {"the target itself meets all", {"a", "", "b"}, {none, 0, 1}},
        {"a short name meets its folder",
         {"docs\\longfilename.txt", "docs\\other.txt", "docs\\LONGFI~1.TXT", "docs\\third.txt", "else.txt"},
         {none, none, 1, 2, none}},
        {"a short folder name", {"app\\data\\x.db", "APP~1\\data\\x.db", "b\\c"}, {none, 0, 1}},
        {"a tilde alone is a name", {"a~b", "a~b", "a~", "~"}, {none, 0, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeetingNames meeting;
        std::vector<std::size_t> after;
        for (std::size_t i = 0; i < c.landed.size(); ++i) after.push_back(meeting.add(i, elementsOf(c.landed[i])));
        EXPECT_EQ(after, c.after);
    }
}

}  // namespace
}  // namespace install
