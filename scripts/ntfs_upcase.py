"""The upper-case tables NTFS volumes carry ($UpCase), rebuilt from ntfs-3g's
libntfs-3g/unistr.c (ntfs_upcase_table_build, Debian source package ntfs-3g):
the table Windows XP writes, the changes Vista made to it and those of
Windows 7, which Windows 8 and later keep. Each table is checked against the
MD5 sum of the real volumes' table that the same file records, so a table
that does not come out as Windows writes it is refused.

Fetch the source with
  scripts/fetch-debian-source.sh ntfs-3g 2022.10.3-1+deb12u3 /tmp/ntfs-3g \\
    458cbea82c6201583ac5eb692a0a3e06af3dfa0671caa385a26535f2dadf946b \\
    1fda9b59fbe05abc021a6f1fc8cbf429c297571adfb88fbdb55cf018b8b44ce5 \\
    8bd7749ea9d8534c9f0664d48b576e90b96d45ec8803c9427f6ffaa2f0dde299
and pass /tmp/ntfs-3g/libntfs-3g/unistr.c.
"""
import hashlib
import re
import struct
from pathlib import Path

# The volumes' tables by the Windows that formats them: (name, the version
# the changes of unistr.c are marked with, the name of its MD5 line).
TABLES = [
    ("windowsXp", (5, 1), "Winxp"),
    ("windowsVista", (6, 0), "Vista"),
    ("windows7", (6, 1), "Win8"),  # Windows 7 made the last changes; 8 and later write the same table
]


def _array(source, name):
    """The rows of the C array `name` as tuples of ints, without the end mark."""
    match = re.search(re.escape(name) + r"\s*\[\]\s*(?:\[\d+\]\s*)?=\s*\{(.*?)\n\s*\}\s*;", source, re.S)
    if not match:
        raise SystemExit(f"unistr.c: no table {name}")
    body = re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)
    rows = [tuple(int(v, 0) for v in re.findall(r"-?0x[0-9a-fA-F]+|-?\d+", row))
            for row in re.findall(r"\{([^{}]*)\}", body)]
    return [row for row in rows if row and row[0] != 0]


def _md5_sums(source):
    sums = dict(re.findall(r"(\w+)\s*:\s*([0-9a-f]{32})", source))
    if not sums:
        raise SystemExit("unistr.c: no MD5 sums of the volumes' tables")
    return sums


def build(source, version):
    """The table of one Windows version, as ntfs_upcase_table_build makes it."""
    uc = list(range(65536))
    for first, end, add in _array(source, "uc_run_table"):
        for i in range(first, end):
            uc[i] = i + add
    for first, end in _array(source, "uc_dup_table"):
        for i in range(first, end, 2):
            uc[i + 1] = i
    for offset, value in _array(source, "uc_byte_table"):
        uc[offset] = value
    for first, last, diff, step, major, minor in _array(source, "newuppercase"):
        if (major, minor) <= version:
            for i in range(first, last + 1, step):
                uc[i] = (i + diff) & 0xFFFF  # -0x75fc stands for 0x8a04, truncated to 16 bits
    return uc


def tables(unistr_path):
    """{name: table of 65536 code units}, each checked against its MD5 sum."""
    source = Path(unistr_path).read_text(encoding="latin-1")
    sums = _md5_sums(source)
    result = {}
    for name, version, md5_name in TABLES:
        table = build(source, version)
        digest = hashlib.md5(struct.pack("<65536H", *table)).hexdigest()
        if digest != sums[md5_name]:
            raise SystemExit(f"{name}: MD5 {digest} is not that of the real volumes' table ({sums[md5_name]})")
        result[name] = table
    return result
