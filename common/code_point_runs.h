// Tables of code points mapped by a constant offset, generated as runs
// {first, last, delta, stride} (scripts/unicode_runs.py): every stride-th code
// point from first to last maps to itself plus delta; any other to itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace common {

struct CodePointRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

// `cp` through the runs, which are sorted by their first code point.
inline char32_t mapThroughRuns(std::span<const CodePointRun> runs, char32_t cp) {
    const auto* run = std::upper_bound(runs.data(), runs.data() + runs.size(), cp,
                                       [](char32_t value, const CodePointRun& r) { return value < r.first; });
    if (run == runs.data()) return cp;
    --run;
    if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

}  // namespace common
