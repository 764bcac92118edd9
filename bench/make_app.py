#!/usr/bin/env python3
"""Writes a deterministic application folder of several thousand files, the
input of the silent-install benchmark (bench/wine_install_bench.py).

Shape, at --files 5800 (the default): TirvalenLab.exe and Uninstall.exe at
the top level with a Greek read-me; a PHP-style application of many small
text files (sources, templates, translations) in folders up to twelve deep,
some of them with Greek names; a runtime of libraries (machine-code-like
bytes, as bench/make_payload.py makes them); two large incompressible files
(random bytes, 24 MiB and 16 MiB). About 5,800 files and 130 MiB.

    make_app.py FOLDER [--files N] [--seed S]
"""

import argparse
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_payload  # noqa: E402  (the content generators)

MIB = 1 << 20

GREEK_FOLDERS = ["Παραγγελίες", "Φωτογραφίες", "Εκτυπώσεις", "Πρότυπα", "Ελληνικά", "Κορνίζες"]
LATIN_FOLDERS = ["src", "lib", "vendor", "views", "partials", "Controller", "Model", "Service", "Print",
                 "locale", "assets", "css", "js", "img", "fonts", "tests", "Http", "Queue", "Util"]
TEXT_SUFFIXES = [".php", ".php", ".php", ".phtml", ".js", ".css", ".json", ".txt", ".md", ".po"]


def folder_tree(rng, count):
    """`count` folders below app/ and vendor/, up to twelve deep."""
    folders = ["app", "vendor"]
    while len(folders) < count:
        parent = rng.choice(folders)
        if parent.count("/") >= 11:
            continue
        pool = GREEK_FOLDERS if rng.random() < 0.15 else LATIN_FOLDERS
        name = rng.choice(pool) + ("" if rng.random() < 0.5 else str(rng.randint(1, 40)))
        path = parent + "/" + name
        if path not in folders:
            folders.append(path)
    return folders


def plan(rng, files):
    """(relative name, size, kind) for every file."""
    entries = [
        ("TirvalenLab.exe", 2_621_440, "exe"),
        ("Uninstall.exe", 358_400, "exe"),
        ("ΔΙΑΒΑΣΕ ΜΕ.txt", 4_117, "greek"),
        ("app/data/.gitignore", 52, "script"),
        ("app/data/.htaccess", 38, "script"),
        ("app/data/orders/.gitkeep", 0, "script"),
        ("app/public/media/intro.mp4", 24 * MIB, "random"),
        ("app/public/media/demo-photos.bin", 16 * MIB, "random"),
    ]
    libraries = max(8, files // 100)
    for i in range(libraries):
        entries.append((f"php/ext/php_mod{i:03d}.dll", rng.randint(40_000, 1_500_000), "dll"))
    folders = folder_tree(rng, max(20, files // 6))
    names = set(name for name, _, _ in entries)
    while len(entries) < files:
        folder = rng.choice(folders)
        stem = rng.choice(["Αρχείο", "Σελίδα"]) if rng.random() < 0.1 else rng.choice(["index", "Order", "Photo", "Print", "helper", "view", "strings"])
        name = f"{folder}/{stem}{rng.randint(0, 9999)}{rng.choice(TEXT_SUFFIXES)}"
        if name in names:
            continue
        names.add(name)
        # Mostly a few KiB, as sources are; now and then tens of KiB.
        size = int(rng.lognormvariate(8.2, 1.0))
        entries.append((name, min(size, 400_000), "source"))
    return entries


def content(pools, size, kind):
    if kind == "random":
        return random.Random(size).randbytes(size)
    return make_payload.content(pools, size, kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--files", type=int, default=5800)
    parser.add_argument("--seed", type=int, default=3636)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    entries = plan(rng, args.files)
    pools = make_payload.Pools(random.Random(args.seed + 1), 4 * MIB)
    if os.path.exists(args.folder):
        shutil.rmtree(args.folder)
    total = 0
    for name, size, kind in entries:
        path = os.path.join(args.folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = content(pools, size, kind)
        with open(path, "wb") as out:
            out.write(data)
        total += len(data)
    folders = {os.path.dirname(name) for name, _, _ in entries}
    print(f"{args.folder}: {len(entries)} files in {len(folders)} folders, {total:,} bytes")


if __name__ == "__main__":
    main()
