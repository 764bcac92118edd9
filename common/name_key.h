// The one comparison of file names as Windows makes it: two names that NTFS
// takes for one file have one key. Used wherever the program asks "is this
// the same file on Windows?" (entries that meet on disk, the keep rule, the
// names a target folder holds).
#pragma once

#include <string>
#include <string_view>

namespace common {

// The key of one name element (or of a path, element by element: the
// backslash keys as itself). Each letter stands as the lowest code point of
// its Unicode case class (the closure of the simple upper, lower and title
// case mappings and the simple case foldings), so the key is at least as
// coarse as the upper-case table of any NTFS volume: "ς" and "σ" key as "Σ",
// "ı", "i" and "İ" as "I". Each byte that is not well-formed UTF-8 keys as
// U+FFFD, as it lands on Windows (common::toUtf16). Coarser than NTFS in a
// few places (the Kelvin sign keys as "K"): where that errs, it errs towards
// taking two names for one file.
std::string nameKey(std::string_view name);

}  // namespace common
