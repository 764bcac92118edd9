// Text helpers shared by every module: UTF-8 <-> UTF-16, Unicode white space,
// lower-casing, and literals for scripts handed to the Windows script host.
// Texts are UTF-8 inside the program; UTF-16 only at Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace common {

// UTF-8 to UTF-16. Each byte that is not part of a well-formed sequence
// becomes U+FFFD, so the conversion never fails.
std::wstring toUtf16(std::string_view utf8);
std::u16string toUtf16String(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view utf16);
std::string toUtf8(std::u16string_view utf16);

// Removes leading and trailing characters with the Unicode White_Space
// property (blanks, tabs, line breaks, no-break spaces, U+2000..U+200A, ...).
std::string trimSpace(std::string_view text);

// Each letter to its Unicode lower-case form (the simple case mapping: one
// character for one); every other character and every byte that is not
// well-formed UTF-8 is kept as it is.
std::string toLower(std::string_view text);

// A single-quoted literal for the Windows PowerShell host: each character the
// host reads as a single quote (U+0027, U+2018..U+201B) is written twice, so
// the host expands nothing inside it.
std::string scriptLiteral(std::string_view text);

// Decodes one code point at `pos`; returns the code point and advances `pos`,
// or returns -1 for a malformed byte and advances by one byte.
long decodeUtf8(std::string_view text, std::size_t& pos);

// Appends a code point (<= 0x10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace common
