#include "common/name_key.h"

#include "common/ntfs_upcase.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace common {
namespace {

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

std::string utf8Of(char32_t cp) {
    std::string text;
    appendUtf8(text, cp);
    return text;
}

// The coarse key is at least as coarse as every volume's table: whatever any
// table upper-cases alike keys alike, for every code unit.
TEST(NameKey, CoarseKeyJoinsWhatEveryTableJoins) {
    for (NtfsUpcaseTable table : kNtfsUpcaseTables) {
        for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
            const char16_t upper = ntfsUpcase(table, static_cast<char16_t>(cp));
            if (upper == cp || isSurrogate(static_cast<char16_t>(cp))) continue;
            ASSERT_EQ(mayBeOneFileKey(utf8Of(cp)), mayBeOneFileKey(utf8Of(upper)))
                << std::hex << static_cast<std::uint32_t>(cp) << " table " << static_cast<int>(table);
        }
    }
}

// The fine key is never coarser than any table: a code point and the one it
// keys as upper-case alike on every volume, so names with one key are one
// file everywhere.
TEST(NameKey, FineKeyJoinsOnlyWhatEveryTableJoins) {
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
        if (isSurrogate(static_cast<char16_t>(cp))) continue;
        const std::string key = surelyOneFileKey(utf8Of(cp));
        std::size_t pos = 0;
        const long standsAs = decodeUtf8(key, pos);
        ASSERT_EQ(pos, key.size());
        for (NtfsUpcaseTable table : kNtfsUpcaseTables) {
            ASSERT_EQ(ntfsUpcase(table, static_cast<char16_t>(cp)), ntfsUpcase(table, static_cast<char16_t>(standsAs)))
                << std::hex << static_cast<std::uint32_t>(cp) << " table " << static_cast<int>(table);
        }
    }
}

// Names NTFS takes for one file on every volume key alike both ways: case in
// any script, the read-me's "ΟΔΗΓΟΣ" against "οδηγοσ", stray bytes (which
// all land as U+FFFD).
TEST(NameKey, NamesOneFileEverywhereKeyAlikeBothWays) {
    const std::pair<std::string, std::string> same[] = {
        {"docs/ΟΔΗΓΟΣ.pdf", "docs/οδηγοσ.pdf"},
        {"σ", "Σ"},
        {"TirvalenLab.exe", "tirvalenlab.EXE"},
        {"ΆΈΉΊΌΎΏ ΪΫ", "άέήίόύώ ϊϋ"},
        {"ПРИВЕТ Ё", "привет ё"},
        {"ÀÉÖØÞ ĀĹŽ", "àéöøþ āĺž"},
        {"ÿ", "Ÿ"},   // U+00FF and U+0178, far apart in the code
        {"Ａ", "ａ"},  // full width
        {"a\xFF", "a\xFE"},
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& [a, b] : same) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(mayBeOneFileKey(a), mayBeOneFileKey(b));
        EXPECT_EQ(surelyOneFileKey(a), surelyOneFileKey(b));
    }
}

// Where the volumes differ, or Unicode joins what no table does, the coarse
// key takes the names for one and the fine key for two: final sigma (one
// with medial sigma on XP and Vista volumes, two on Windows 7 ones), and the
// letters whose Unicode upper case is an ASCII one while no table maps them
// there (dotless and dotted i, long s, the Kelvin sign).
TEST(NameKey, WhereVolumesMayDifferOnlyTheCoarseKeyJoins) {
    const std::pair<std::string, std::string> maybe[] = {
        {"docs/ΟΔΗΓΟΣ.pdf", "docs/οδηγος.pdf"},
        {"ς", "σ"},
        {"Tırvalenlab.exe", "TirvalenLab.exe"},
        {"runtıme", "runtime"},
        {"İ", "i"},
        {"notes.htacceſſ", "notes.htaccess"},
        {"notes.git\u212Aeep", "notes.gitkeep"},
        {"ǆ", "ǅ"},  // title case
    };
    for (const auto& [a, b] : maybe) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(mayBeOneFileKey(a), mayBeOneFileKey(b));
        EXPECT_NE(surelyOneFileKey(a), surelyOneFileKey(b));
    }
}

// Names every volume keeps apart stay apart in both keys: other letters,
// accents, and the same letters in another order or with a separator between.
TEST(NameKey, DifferentFilesKeyApart) {
    const std::pair<std::string, std::string> apart[] = {
        {"a", "b"}, {"e", "é"}, {"σ", "ο"}, {"app\\data", "appdata"}, {"ab", "ba"}, {"a", "a "}, {"", "\xFF"},
    };
    for (const auto& [a, b] : apart) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_NE(mayBeOneFileKey(a), mayBeOneFileKey(b));
        EXPECT_NE(surelyOneFileKey(a), surelyOneFileKey(b));
    }
}

// The tables as Windows writes them: on Windows 7 volumes final sigma is a
// letter of its own, on XP and Vista ones it upper-cases to sigma; no table
// maps dotless i, dotted I or long s to an ASCII letter.
TEST(NtfsUpcase, TablesDifferAsTheVolumesDo) {
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windowsXp, u'ς'), u'Σ');
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windowsVista, u'ς'), u'Σ');
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windows7, u'ς'), u'ς');
    for (NtfsUpcaseTable table : kNtfsUpcaseTables) {
        for (char16_t unit : {u'ı', u'İ', u'ſ', u'\u212A'}) EXPECT_EQ(ntfsUpcase(table, unit), unit);
        EXPECT_EQ(ntfsComparedName(table, "TirvalenLab.exe"), ntfsComparedName(table, "TIRVALENLAB.EXE"));
    }
    // A letter Vista added (Glagolitic), and one Windows 7 added (Cyrillic).
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windowsXp, u'\u2C30'), u'\u2C30');
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windowsVista, u'\u2C30'), u'\u2C00');
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windowsVista, u'\u0515'), u'\u0515');
    EXPECT_EQ(ntfsUpcase(NtfsUpcaseTable::windows7, u'\u0515'), u'\u0514');
}

}  // namespace
}  // namespace common
