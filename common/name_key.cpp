// The name keys: generated tables applied code point by code point, the
// coarse one from the Unicode case classes joined with the volumes' tables
// (scripts/gen_name_key_table.py), the fine one from what the volumes'
// tables all agree on (scripts/gen_ntfs_tables.py). Written by hand because
// no library serves: Unicode case folding (ICU's, the C library's towlower)
// is neither coarse nor fine enough (it keeps "ı" and "i" apart, which the
// coarse key joins, and joins the Kelvin sign with "k", which no table
// does), the Windows build links no ICU, and the keys must be the same in
// both builds, whatever Unicode version a library carries.
#include "common/name_key.h"

#include "common/code_point_runs.h"
#include "common/text.h"

#include <span>

namespace common {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr CodePointRun kCaseClassRuns[] = {
#include "common/name_key_table.inc"
};

constexpr CodePointRun kEveryTableRuns[] = {
#include "common/surely_one_file_table.inc"
};

char32_t standIn(std::span<const CodePointRun> runs, char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
    return mapThroughRuns(runs, cp);
}

std::string keyOf(std::string_view name, std::span<const CodePointRun> runs) {
    std::string key;
    key.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const long cp = decodeUtf8(name, pos);
        appendUtf8(key, cp < 0 ? kReplacementCharacter : standIn(runs, static_cast<char32_t>(cp)));
    }
    return key;
}

}  // namespace

std::string mayBeOneFileKey(std::string_view name) { return keyOf(name, kCaseClassRuns); }

// The table covers the code units a volume's table has (U+0000 to U+FFFF);
// beyond them NTFS compares the surrogates as they are, and so does the key.
std::string surelyOneFileKey(std::string_view name) { return keyOf(name, kEveryTableRuns); }

}  // namespace common
