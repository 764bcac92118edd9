// JSON string literals written byte-exactly, for the status record and for
// every text the bridge sends into the page. Nothing here parses JSON.
#pragma once

#include <string>
#include <string_view>

namespace wizard {

// Appends `text` to `out` as a JSON string literal, quotes included.
// Characters are written unchanged in UTF-8 except: quotation mark and
// backslash get a backslash; U+0008, U+0009, U+000A, U+000C, U+000D become
// \b \t \n \f \r; every other character below U+0020 becomes \u00XX (lowercase
// hex); '<', '>' and '&' become \u003c, \u003e, \u0026, so the text cannot
// close a script element; U+2028 and U+2029 become \u2028 and \u2029. Each
// byte that is not part of well-formed UTF-8 becomes U+FFFD, written as the
// character. DEL and everything else is kept. Never fails.
void appendJsonString(std::string& out, std::string_view text);

// The same literal as a new string.
std::string jsonString(std::string_view text);

}  // namespace wizard
