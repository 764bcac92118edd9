#include "common/text.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Unicode white space goes at both ends, never inside.
TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"", ""},
        {"  \t\r\n ", ""},
        {"  C:\\Apps\\Lab\\  ", "C:\\Apps\\Lab\\"},
        {"\xC2\xA0x y\xE2\x80\x83", "x y"},          // no-break space, em space
        {"\xE3\x80\x80\xCE\x91\xE2\x80\xA8", "\xCE\x91"},  // ideographic space, Α, line separator
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trimSpace(c.input), c.expected);
    }
}

TEST(ToLower, MapsEveryScriptsLetters) {
    EXPECT_EQ(toLower("ỨNG DỤNG ἈΘΉΝΑ ԱՐՄ ႠႡ ＡＢ"), "ứng dụng ἀθήνα արմ ⴀⴁ ａｂ");
    EXPECT_EQ(toLower("C:\\PROGRAM Files"), "c:\\program files");
    EXPECT_EQ(toLower("ΆΈΉΊΌΎΏ ΑΒΓΣΩ ΪΫ"), "άέήίόύώ αβγσω ϊϋ");
    EXPECT_EQ(toLower("ÀÉÖØÞ ĀĹŽ İ"), "àéöøþ āĺž i");
    EXPECT_EQ(toLower("ПРИВЕТ Ё"), "привет ё");
    EXPECT_EQ(toLower("a\xFF" "B"), "a\xFF" "b");  // a stray byte is kept as it is
}

TEST(Utf16, RoundTripsAndReplacesMalformedInput) {
    const std::string greek = "Εγκατάσταση 😀";
    EXPECT_EQ(toUtf8(toUtf16(greek)), greek);
    EXPECT_EQ(toUtf16String("\xCE\x91"), u"\u0391");
    EXPECT_EQ(toUtf16String("a\xFF\xC3"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(toUtf16String("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(toUtf8(std::u16string(u"x\xD800y")), "x\xEF\xBF\xBDy");
}

// Every character the script host reads as a single quote is doubled; nothing else changes.
TEST(ScriptLiteral, DoublesEverySingleQuoteForm) {
    EXPECT_EQ(scriptLiteral(""), "''");
    EXPECT_EQ(scriptLiteral("C:\\O'Brien"), "'C:\\O''Brien'");
    EXPECT_EQ(scriptLiteral("a\u2018b\u2019c\u201Ad\u201Be"), "'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'");
    EXPECT_EQ(scriptLiteral("$env:TEMP `n $(calc) \"q\""), "'$env:TEMP `n $(calc) \"q\"'");
    EXPECT_EQ(scriptLiteral("Κιόσκ εκτυπώσεων"), "'Κιόσκ εκτυπώσεων'");
}

}  // namespace
}  // namespace common
