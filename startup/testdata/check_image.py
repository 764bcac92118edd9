#!/usr/bin/env python3
"""Checks the image of the setup program, read straight from its PE file.

- Imports: the program is started from folders such as Downloads, where
  anyone may have put a DLL beside it. Windows resolves the static imports of
  an executable before any of its code runs, and only the DLLs it always takes
  from System32 are safe there: the KnownDLLs (and ntdll, which the system
  maps itself). Any other name in the import or delay-import directory fails.
- Resources: one manifest (asInvoker, no DPI awareness, Windows 10/11) and a
  version resource naming the product and the version.
- No time stamp in the file header.
- A program named with --shipped does not carry the test builds'
  file-security seam, which takes access lists from "<path>.sddl" files beside
  the objects it checks (os/files/stand_ins/sddl_beside_files.cpp): in a shipped
  program anyone who could put such a file there would decide what is trusted.

    check_image.py --version 1.5.11 [--shipped PROGRAM.exe ...] PROGRAM.exe [PROGRAM.exe ...]
"""

import argparse
import struct
import sys

# The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs) that a program may import, plus ntdll.dll.
SYSTEM32_ONLY = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll", "gdi32.dll",
    "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}

IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
DELAY_IMPORT_DIRECTORY = 13
RT_VERSION = 16
RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class BadImage(Exception):
    pass


class PeImage:
    """The parts of a PE32+ file that the checks read; every offset is checked."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        coff = pe + 4
        self.time_stamp = self.u32(coff + 4)
        section_count = self.u16(coff + 2)
        optional_size = self.u16(coff + 16)
        optional = coff + 20
        if self.u16(optional) != 0x20B:
            raise BadImage("not a 64-bit (PE32+) image")
        directory_count = self.u32(optional + 108)
        self.directories = [(self.u32(optional + 112 + 8 * i), self.u32(optional + 116 + 8 * i))
                            for i in range(min(directory_count, 16))]
        self.sections = []
        for i in range(section_count):
            header = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset, raw_size))

    def u16(self, offset):
        return self.unpack("<H", offset)

    def u32(self, offset):
        return self.unpack("<I", offset)

    def unpack(self, form, offset):
        if offset < 0 or offset + struct.calcsize(form) > len(self.data):
            raise BadImage(f"read past the end of the file at {offset:#x}")
        return struct.unpack_from(form, self.data, offset)[0]

    def offset(self, rva):
        for address, size, raw_offset, raw_size in self.sections:
            if address <= rva < address + size and rva - address < raw_size:
                return raw_offset + rva - address
        raise BadImage(f"address {rva:#x} lies in no section")

    def text(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise BadImage(f"unterminated name at {rva:#x}")
        return self.data[start:end].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_dlls(self):
        """Names in the import directory, then in the delay-import directory."""
        names = []
        for index, entry_size, name_field in ((IMPORT_DIRECTORY, 20, 12), (DELAY_IMPORT_DIRECTORY, 32, 4)):
            rva, _ = self.directory(index)
            if rva == 0:
                continue
            entry = self.offset(rva)
            while any(self.data[entry:entry + entry_size]):
                names.append(self.text(self.u32(entry + name_field)))
                entry += entry_size
        return names

    def resources(self):
        """Every resource as ((type, name, language), bytes); ids only, as this program uses."""
        rva, _ = self.directory(RESOURCE_DIRECTORY)
        if rva == 0:
            return []
        root = self.offset(rva)
        found = []

        def walk(table, path):
            named, numbered = self.u16(table + 12), self.u16(table + 14)
            for i in range(named + numbered):
                entry = table + 16 + 8 * i
                ident, target = self.u32(entry), self.u32(entry + 4)
                key = path + (ident,)
                if target & 0x80000000:
                    walk(root + (target & 0x7FFFFFFF), key)
                else:
                    data_rva, size = self.u32(root + target), self.u32(root + target + 4)
                    start = self.offset(data_rva)
                    found.append((key, self.data[start:start + size]))

        walk(root, ())
        return found


def version_string(block, key):
    """The value after `key` in a version resource's string table (UTF-16)."""
    marker = (key + "\0").encode("utf-16-le")
    at = block.find(marker)
    if at < 0:
        return None
    at += len(marker)
    at += (-at) % 4  # values start on a 32-bit boundary
    end = at
    while end + 1 < len(block) and block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")


# The sidecar name of the test builds' seam, as its wide-character literal.
TEST_SEAM_TEXT = ".sddl".encode("utf-16-le")


def check(path, version, shipped=False):
    failures = []
    with open(path, "rb") as file:
        data = file.read()
    image = PeImage(data)
    if shipped and TEST_SEAM_TEXT in data:
        failures.append("carries the test builds' file-security seam (\".sddl\" files beside the objects)")

    dlls = image.imported_dlls()
    for dll in dlls:
        if dll.lower() not in SYSTEM32_ONLY:
            failures.append(f"imports {dll}, which Windows may load from the program's own folder")
    if image.time_stamp != 0:
        failures.append(f"time stamp {image.time_stamp:#x} in the file header (not reproducible)")

    resources = image.resources()
    manifests = [data for (kind, _, _), data in resources if kind == RT_MANIFEST]
    versions = [data for (kind, _, _), data in resources if kind == RT_VERSION]
    if len(manifests) != 1:
        failures.append(f"{len(manifests)} manifests, expected 1")
    else:
        manifest = manifests[0].decode("utf-8")
        if 'level="asInvoker"' not in manifest:
            failures.append("the manifest does not ask for asInvoker")
        if "dpiAware" in manifest:
            failures.append("the manifest declares DPI awareness")
        if WINDOWS_10_AND_11 not in manifest:
            failures.append("the manifest does not name Windows 10/11")
    if len(versions) != 1:
        failures.append(f"{len(versions)} version resources, expected 1")
    else:
        expected = {"ProductName": "Tirvalen Lab", "ProductVersion": version, "FileVersion": version,
                    "FileDescription": "Εγκατάσταση Tirvalen Lab"}
        for key, value in expected.items():
            found = version_string(versions[0], key)
            if found != value:
                failures.append(f"version resource {key} is {found!r}, expected {value!r}")

    print(f"{path}: imports {', '.join(dlls)}")
    return [f"{path}: {failure}" for failure in failures]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--shipped", action="append", default=[], metavar="PROGRAM",
                        help="a program built as it ships (checked also for the test builds' seam)")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args(argv)
    if not args.programs and not args.shipped:
        parser.error("no program to check")
    failures = []
    for program, shipped in [(p, True) for p in args.shipped] + [(p, False) for p in args.programs]:
        try:
            failures += check(program, args.version, shipped)
        except (OSError, BadImage) as error:
            failures.append(f"{program}: {error}")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
