#!/usr/bin/env python3
"""Counts the requests in a Wine server trace (WINEDEBUG=+server, or
`wineserver -d2`): in all, by request type, and for the requests that open
files (create_file, open_file_object) by what they ask for, which tells the
call sites apart: a file made new, a file emptied, a folder made or opened,
a folder opened again by its own handle (an empty name), a device.

    bench/wine_trace_count.py TRACE [--files N]
"""

import argparse
import collections
import re

LINE = re.compile(r"^([0-9a-f]{4,8}): (\w+)\((.*)$")
# FILE_* dispositions of NtCreateFile.
DISPOSITIONS = {0: "supersede", 1: "open", 2: "create", 3: "open_if", 4: "overwrite", 5: "overwrite_if"}
FILE_DIRECTORY_FILE = 0x1


class Counts:
    def __init__(self):
        self.total = 0
        self.by_type = collections.Counter()
        self.opens = collections.Counter()
        self.by_thread = collections.Counter()


def describe_open(name, rest):
    """What a create_file or open_file_object request opens, from its fields."""
    object_name = re.search(r'name=L"([^"]*)"', rest)
    text = object_name.group(1) if object_name else ""
    if name == "open_file_object":
        return f"open_file_object {text.split(chr(92))[-1] or '(relative, empty name)'}"
    disposition = re.search(r"create=(\d+)", rest)
    options = re.search(r"options=([0-9a-fx]+)", rest)
    kind = "folder" if options and int(options.group(1), 16) & FILE_DIRECTORY_FILE else "file"
    how = DISPOSITIONS.get(int(disposition.group(1)), "?") if disposition else "?"
    relative = "rootdir=0000" not in rest and "rootdir=" in rest
    where = "relative, empty name" if relative and text == "" else ("relative" if relative else "by path")
    return f"create_file {kind} {how} ({where})"


def count(path):
    counts = Counts()
    with open(path, "r", encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = LINE.match(line)
            if not match:
                continue
            thread, name, rest = match.groups()
            if rest.startswith(") = ") or rest.startswith(")="):
                continue  # a reply
            counts.total += 1
            counts.by_type[name] += 1
            counts.by_thread[thread] += 1
            if name in ("create_file", "open_file_object"):
                counts.opens[describe_open(name, rest)] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace")
    parser.add_argument("--files", type=int, default=0, help="installed files, for the per-file figures")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    counts = count(args.trace)
    per = (lambda n: f"{n / args.files:7.2f}") if args.files else (lambda n: "")
    print(f"requests: {counts.total}" + (f", {counts.total / args.files:.2f} per file" if args.files else ""))
    print("\nby type:")
    for name, number in counts.by_type.most_common(args.top):
        print(f"  {name:34} {number:9} {per(number)}")
    print("\nopens:")
    for name, number in counts.opens.most_common(args.top):
        print(f"  {name:60} {number:9} {per(number)}")
    print("\nbusiest threads:")
    for name, number in counts.by_thread.most_common(12):
        print(f"  {name} {number:9}")


if __name__ == "__main__":
    main()
