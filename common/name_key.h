// The comparisons of file names as NTFS makes them. NTFS upper-cases both
// names through the upper-case table of its volume, which the Windows that
// formatted it wrote there; the tables of Windows XP, Vista and 7 (which 8
// and later keep) differ, so the program cannot know which one a name meets.
// Two keys bound every table in use from both sides:
//
// - mayBeOneFileKey, the coarse one: names with different keys are two
//   files on every volume. Where it decides, the program takes names that
//   may be one file for one: entries that meet on disk, what lies in a
//   protected folder, what the removal of an installation leaves alone.
// - surelyOneFileKey, the fine one: names with one key are one file on
//   every volume. Where the program must not take a user's file for one of
//   its own names: the placeholders written over user data, "is this our
//   program" in a folder it would empty.
//
// Either key may be taken of one element or of a path, element by element
// (the backslash keys as itself). Each byte that is not well-formed UTF-8
// keys as U+FFFD, as it lands on Windows (common::toUtf16).
#pragma once

#include <string>
#include <string_view>

namespace common {

// The coarse key: each letter stands as the lowest code point of its Unicode
// case class (the closure of the simple upper, lower and title case mappings
// and the simple case foldings), joined with every pair any volume's table
// upper-cases alike. So "ς", "σ" and "Σ" key alike, and so do "ı", "i" and
// "İ" (which no table joins), and the Kelvin sign with "K".
std::string mayBeOneFileKey(std::string_view name);

// The fine key: two code points key alike only where every volume's table
// upper-cases them alike. "σ" keys as "Σ", but "ς" as itself (the Windows 7
// table keeps it apart); "ı", "İ", "ſ" and the Kelvin sign key as
// themselves, never as an ASCII letter.
std::string surelyOneFileKey(std::string_view name);

}  // namespace common
