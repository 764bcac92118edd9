#include "install/extraction/meeting_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace install {
namespace {

// Splits "a\b\c" into its elements; "" is the target itself.
std::vector<std::string> elementsOf(std::string landed) {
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
    std::vector<std::string> landed;  // in archive order; a trailing "\" marks a directory entry
    std::vector<std::size_t> after;   // what each waits for
};

constexpr std::size_t none = kNoEntry;
constexpr std::size_t every = kEveryEarlierEntry;

// Each entry waits for the latest earlier one landed on a name that some
// NTFS volume may take for its own (case in any script, Greek final and
// medial sigma, dotless i, long s); the rare meetings wait for every earlier
// entry and hold back every later one: a name used as a file and as a
// folder, a folder spelled otherwise than before, a possible short name,
// the target itself. The rows from "a directory entry" on are archives that
// left a 200 MB file overwritten at its start, or ran LONGFI~1.TXT beside
// longfilename.txt, when only the latest meeting entry was waited for.
TEST(MeetingNames, EntriesThatMayMeetOnNtfsWaitForEachOther) {
    const Case cases[] = {
        {"apart", {"a\\x", "a\\y", "b"}, {none, none, none}},
        {"same name, any case", {"app\\X.php", "app\\x.PHP", "app\\x.php"}, {none, 0, 1}},
        {"final and medial sigma", {"docs\\ΟΔΗΓΟΣ.pdf", "docs\\οδηγος.pdf", "docs\\οδηγοσ.pdf"}, {none, 0, 1}},
        {"dotless i and long s",
         {"TirvalenLab.exe", "Tırvalenlab.exe", "x\\ſetup.ps1", "x\\SETUP.ps1"},
         {none, 0, none, 2}},
        {"a folder spelled otherwise", {"App\\a", "app\\b", "App\\c", "APP\\"}, {none, every, 1, every}},
        {"a file named like a folder", {"php", "php\\ext\\a.dll", "php\\b.dll"}, {none, every, every}},
        {"a folder named like a file", {"php\\ext\\a.dll", "php\\b.dll", "Php", "x"}, {none, none, every, 2}},
        {"a directory entry on a file", {"x", "X\\"}, {none, every}},
        {"the target itself meets all", {"a", "", "b"}, {none, every, 1}},
        {"a directory entry after its contents",
         {"d\\big.bin", "d\\small.txt", "d\\", "d\\big.bin"},
         {none, none, none, 0}},
        {"a file named like the folder", {"d\\big.bin", "d\\small.txt", "D", "d\\big.bin"},
         {none, none, every, every}},
        {"a possible short name at the top", {"d\\big.bin", "d\\small.txt", "x~1.txt", "d\\big.bin"},
         {none, none, every, 2}},
        {"a short name",
         {"docs\\longfilename.txt", "docs\\other.txt", "docs\\LONGFI~1.TXT", "docs\\third.txt", "else.txt"},
         {none, none, every, 2, 2}},
        {"a short folder name", {"app\\data\\x.db", "APP~1\\data\\x.db", "b\\c"}, {none, every, 1}},
        {"a tilde alone is a name", {"a~b", "a~b", "a~", "~"}, {none, 0, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeetingNames meeting;
        std::vector<std::size_t> after;
        for (std::size_t i = 0; i < c.landed.size(); ++i) {
            std::string landed = c.landed[i];
            const bool directory = !landed.empty() && landed.back() == '\\';
            if (directory) landed.pop_back();
            after.push_back(meeting.add(i, elementsOf(landed), directory));
        }
        EXPECT_EQ(after, c.after);
    }
}

}  // namespace
}  // namespace install
