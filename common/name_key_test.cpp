#include "common/name_key.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Names NTFS takes for one file key alike: case in any script, Greek final
// and medial sigma (the read-me's "ΟΔΗΓΟΣ" against "οδηγος"), the letters
// whose upper case is an ASCII one, and stray bytes, which all land as U+FFFD.
TEST(NameKey, NamesOneFileOnNtfsKeyAlike) {
    const std::pair<std::string, std::string> same[] = {
        {"docs/ΟΔΗΓΟΣ.pdf", "docs/οδηγος.pdf"},
        {"ς", "σ"},
        {"ς", "Σ"},
        {"TirvalenLab.exe", "tirvalenlab.EXE"},
        {"ΆΈΉΊΌΎΏ ΪΫ", "άέήίόύώ ϊϋ"},
        {"ПРИВЕТ Ё", "привет ё"},
        {"ÀÉÖØÞ ĀĹŽ", "àéöøþ āĺž"},
        {"ı", "I"},   // dotless i upper-cases to I
        {"ſ", "s"},   // long s upper-cases to S
        {"ÿ", "Ÿ"},   // U+00FF and U+0178, far apart in the code
        {"ǆ", "ǅ"},   // title case joins its class
        {"ⴀ", "Ⴀ"},   // Georgian, outside the Latin, Greek and Cyrillic blocks
        {"Ａ", "ａ"},  // full width
        {"a\xFF", "a\xFE"},
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& [a, b] : same) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(nameKey(a), nameKey(b));
    }
}

// Names NTFS keeps apart stay apart: other letters, accents, and the same
// letters in another order or with a separator between.
TEST(NameKey, DifferentFilesKeyApart) {
    const std::pair<std::string, std::string> apart[] = {
        {"a", "b"}, {"e", "é"}, {"σ", "ο"}, {"app\\data", "appdata"}, {"ab", "ba"}, {"a", "a "}, {"", "\xFF"},
    };
    for (const auto& [a, b] : apart) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_NE(nameKey(a), nameKey(b));
    }
}

}  // namespace
}  // namespace common
