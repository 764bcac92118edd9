// The tables as generated runs (scripts/gen_ntfs_tables.py); every unit not
// in a run upper-cases to itself.
#include "common/ntfs_upcase.h"

#include "common/code_point_runs.h"
#include "common/text.h"

#include <span>

namespace common {

namespace {

constexpr CodePointRun kWindowsXpRuns[] = {
#include "common/ntfs_upcase_xp_table.inc"
};
constexpr CodePointRun kWindowsVistaRuns[] = {
#include "common/ntfs_upcase_vista_table.inc"
};
constexpr CodePointRun kWindows7Runs[] = {
#include "common/ntfs_upcase_win7_table.inc"
};

std::span<const CodePointRun> runsOf(NtfsUpcaseTable table) {
    switch (table) {
        case NtfsUpcaseTable::windowsXp: return kWindowsXpRuns;
        case NtfsUpcaseTable::windowsVista: return kWindowsVistaRuns;
        case NtfsUpcaseTable::windows7: return kWindows7Runs;
    }
    return kWindows7Runs;
}

}  // namespace

char16_t ntfsUpcase(NtfsUpcaseTable table, char16_t unit) {
    return static_cast<char16_t>(mapThroughRuns(runsOf(table), unit));
}

std::u16string ntfsComparedName(NtfsUpcaseTable table, std::string_view name) {
    std::u16string units = toUtf16String(name);
    for (char16_t& unit : units) unit = ntfsUpcase(table, unit);
    return units;
}

}  // namespace common
