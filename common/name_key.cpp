// The name key: a generated table of case classes (scripts/gen_name_key_table.py)
// applied code point by code point. Written by hand because no library serves:
// Unicode case folding (ICU's, the C library's towlower) is not coarse enough
// for NTFS, which upper-cases "ı" and "i" alike to "I" where folding keeps
// them apart, and the Windows build links no ICU; the key must also be the
// same in both builds, whatever Unicode version a library carries.
#include "common/name_key.h"

#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace common {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct CaseClassRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

constexpr CaseClassRun kCaseClassRuns[] = {
#include "common/name_key_table.inc"
};

char32_t classOf(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
    const auto* run = std::upper_bound(std::begin(kCaseClassRuns), std::end(kCaseClassRuns), cp,
                                       [](char32_t value, const CaseClassRun& r) { return value < r.first; });
    if (run == std::begin(kCaseClassRuns)) return cp;
    --run;
    if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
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
