// The name key: a generated table of case classes (scripts/gen_name_key_table.py)
// applied code point by code point. Written by hand because no library serves:
// Unicode case folding (ICU's, the C library's towlower) is not coarse enough
// for NTFS, which upper-cases "ı" and "i" alike to "I" where folding keeps
// them apart, and the Windows build links no ICU; the key must also be the
// same in both builds, whatever Unicode version a library carries.
#include "common/name_key.h"

#include "common/code_point_runs.h"
#include "common/text.h"

namespace common {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr CodePointRun kCaseClassRuns[] = {
#include "common/name_key_table.inc"
};

char32_t classOf(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
    return mapThroughRuns(kCaseClassRuns, cp);
}

}  // namespace

std::string nameKey(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const long cp = decodeUtf8(name, pos);
        appendUtf8(key, cp < 0 ? kReplacementCharacter : classOf(static_cast<char32_t>(cp)));
    }
    return key;
}

}  // namespace common
