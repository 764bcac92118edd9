// UTF-8 handling is written out here rather than taken from a library: the
// status text and the file names must be decoded byte-exactly (one U+FFFD per
// stray byte), which std::codecvt (deprecated) does not promise.
#include "common/text.h"

#include "common/code_point_runs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace common {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isWhiteSpace(long cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// The simple lower-case mapping of the Unicode database, as runs.
constexpr CodePointRun lowerCaseRuns[] = {
#include "common/lowercase_table.inc"
};

char32_t lowerCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
    return mapThroughRuns(lowerCaseRuns, cp);
}

bool isSingleQuote(long cp) { return cp == 0x27 || (cp >= 0x2018 && cp <= 0x201B); }

template <class Char, class View>
std::basic_string<Char> utf8ToUtf16(std::string_view utf8) {
    std::basic_string<Char> out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        long cp = decodeUtf8(utf8, pos);
        char32_t c = cp < 0 ? replacementCharacter : static_cast<char32_t>(cp);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<Char>(0xD800 + (c >> 10)));
            out.push_back(static_cast<Char>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<Char>(c));
        }
    }
    return out;
}

template <class View>
std::string utf16ToUtf8(View utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = static_cast<char16_t>(utf16[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
            char32_t next = static_cast<char16_t>(utf16[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = replacementCharacter;
        appendUtf8(out, unit);
    }
    return out;
}

}  // namespace

long decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return -1;
    }
    if (pos + length > text.size()) {
        ++pos;
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(pos + i))) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += length;
    return static_cast<long>(cp);
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::wstring toUtf16(std::string_view utf8) { return utf8ToUtf16<wchar_t, std::wstring_view>(utf8); }
std::u16string toUtf16String(std::string_view utf8) { return utf8ToUtf16<char16_t, std::u16string_view>(utf8); }
std::string toUtf8(std::wstring_view utf16) { return utf16ToUtf8(utf16); }
std::string toUtf8(std::u16string_view utf16) { return utf16ToUtf8(utf16); }

std::string trimSpace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const long cp = decodeUtf8(text, pos);
        if (!isWhiteSpace(cp)) {
            if (!seenContent) begin = start;
            seenContent = true;
            end = pos;
        }
    }
    return seenContent ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string toLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const long cp = decodeUtf8(text, pos);
        if (cp < 0) {
            out.append(text.substr(start, pos - start));
        } else {
            appendUtf8(out, lowerCodePoint(static_cast<char32_t>(cp)));
        }
    }
    return out;
}

std::string scriptLiteral(std::string_view text) {
    std::string out = "'";
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const long cp = decodeUtf8(text, pos);
        const std::string_view piece = text.substr(start, pos - start);
        out.append(piece);
        if (isSingleQuote(cp)) out.append(piece);
    }
    out.push_back('\'');
    return out;
}

}  // namespace common
