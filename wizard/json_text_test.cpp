// The JSON string literal, byte for byte: each escape class, UTF-8 kept as it
// is, and one U+FFFD for each byte that is not well-formed UTF-8.
#include "wizard/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace wizard {
namespace {

struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the literal without its quotes
};

// Every class of character the literal treats specially, and the ones it must leave alone.
TEST(JsonString, EscapesExactlyTheListedCharacters) {
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "Tirvalen Lab 1.5.11", "Tirvalen Lab 1.5.11"},
        {"quote and backslash", "say \"C:\\x\"", "say \\\"C:\\\\x\\\""},
        {"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"other control characters", std::string("\0\x01\x0b\x0e\x1f", 5), "\\u0000\\u0001\\u000b\\u000e\\u001f"},
        {"markup characters", "</script><b>&amp;", "\\u003c/script\\u003e\\u003cb\\u003e\\u0026amp;"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"DEL and slash kept", "\x7f/", "\x7f/"},
        {"other punctuation kept", "'`{}[]:,", "'`{}[]:,"},
        {"four-byte character kept", "\U0001F4F7", "\U0001F4F7"},
        {"U+2027 and U+202A kept", "\u2027\u202a", "\u2027\u202a"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), "\"" + c.expected + "\"") << c.name;
}

// Greek text goes through byte for byte, with its line breaks escaped.
TEST(JsonString, GreekIsKeptByteForByte) {
    const std::string greek = "Δεν δημιουργήθηκε ο φάκελος.";
    EXPECT_EQ(jsonString(greek), "\"" + greek + "\"");
    EXPECT_EQ(jsonString("Αντιγραφή\nάλλη γραμμή"), "\"Αντιγραφή\\nάλλη γραμμή\"");
}

// Each stray byte becomes one U+FFFD; well-formed neighbours are unaffected.
TEST(JsonString, StrayBytesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"byte never used in UTF-8", "\xFF", r},
        {"truncated sequence at the end", "ok\xCE", "ok" + r},
        {"truncated three-byte sequence", "\xE2\x82", r + r},
        {"lead byte before ASCII", "\xCE<", r + "\\u003c"},
        {"overlong slash", "\xC0\xAF", r + r},
        {"overlong three-byte NUL", "\xE0\x80\x80", r + r + r},
        {"surrogate half", "\xED\xA0\x80", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"Latin-1 name from an archive", "caf\xE9.txt", "caf" + r + ".txt"},
        {"stray byte between Greek letters", "α\x80β", "α" + r + "β"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), "\"" + c.expected + "\"") << c.name;
}

// Every text comes out as a literal a JSON parser reads back as the text itself
// (for well-formed UTF-8).
TEST(JsonString, ParsesBackToTheText) {
    std::string everyByte;
    for (int c = 1; c < 0x80; ++c) everyByte.push_back(static_cast<char>(c));
    everyByte += "Ωμέγα \u2028 \U0001F600";
    EXPECT_EQ(nlohmann::json::parse(jsonString(everyByte)).get<std::string>(), everyByte);
}

// appendJsonString adds to what is already there.
TEST(JsonString, AppendsToExistingText) {
    std::string out = "{\"m\":";
    appendJsonString(out, "<x>");
    EXPECT_EQ(out, "{\"m\":\"\\u003cx\\u003e\"");
}

}  // namespace
}  // namespace wizard
