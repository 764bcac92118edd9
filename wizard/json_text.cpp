// The JSON string escaper. Hand-written because the status text must come out
// byte for byte in one exact form, which general JSON libraries do not
// promise (their escape sets and their handling of invalid UTF-8 differ).
#include "wizard/json_text.h"

#include "common/text.h"

namespace wizard {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr char32_t replacementCharacter = 0xFFFD;

void appendUnicodeEscape(std::string& out, char32_t codePoint) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hexDigits[(codePoint >> shift) & 0xF]);
}

// The short escape of a character, or nullptr when it has none.
const char* shortEscape(char32_t codePoint) {
    switch (codePoint) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case 0x08: return "\\b";
        case 0x09: return "\\t";
        case 0x0A: return "\\n";
        case 0x0C: return "\\f";
        case 0x0D: return "\\r";
        default: return nullptr;
    }
}

bool needsUnicodeEscape(char32_t codePoint) {
    return codePoint < 0x20 || codePoint == '<' || codePoint == '>' || codePoint == '&' || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const long decoded = common::decodeUtf8(text, pos);
        if (decoded < 0) {
            common::appendUtf8(out, replacementCharacter);
            continue;
        }
        const auto codePoint = static_cast<char32_t>(decoded);
        if (const char* escape = shortEscape(codePoint)) {
            out += escape;
        } else if (needsUnicodeEscape(codePoint)) {
            appendUnicodeEscape(out, codePoint);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    out.push_back('"');
}

std::string jsonString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

}  // namespace wizard
