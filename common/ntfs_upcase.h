// The upper-case tables NTFS volumes carry: a volume compares file names by
// upper-casing each UTF-16 code unit through the table that the Windows that
// formatted it wrote there, and nothing else (no normalization, no
// surrogate pairs). Generated from the real tables (scripts/gen_ntfs_tables.py,
// each checked against the MD5 sum of a real volume's table). The program's
// own decisions use the name keys (common/name_key.h), which bound every
// table; these tables are what the tests hold the keys and the extraction
// against.
#pragma once

#include <string>
#include <string_view>

namespace common {

enum class NtfsUpcaseTable {
    windowsXp,     // volumes formatted by Windows XP (and 2000, Server 2003)
    windowsVista,  // Windows Vista and Server 2008
    windows7,      // Windows 7 and every later Windows so far
};

inline constexpr NtfsUpcaseTable kNtfsUpcaseTables[] = {NtfsUpcaseTable::windowsXp, NtfsUpcaseTable::windowsVista,
                                                        NtfsUpcaseTable::windows7};

// One code unit upper-cased as the table does.
char16_t ntfsUpcase(NtfsUpcaseTable table, char16_t unit);

// A UTF-8 name as a volume with `table` compares it: converted to UTF-16 as
// Windows receives it (common::toUtf16String), each unit upper-cased. Two
// names are one file on that volume when these are equal.
std::u16string ntfsComparedName(NtfsUpcaseTable table, std::string_view name);

}  // namespace common
