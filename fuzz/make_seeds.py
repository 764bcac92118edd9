#!/usr/bin/env python3
"""Writes the fuzzer's starting corpus: small valid archives of every form the
reader handles (stored, deflate, data descriptor, ZIP64, folders, names that
climb out or name the target itself). fuzz/run.sh calls it.

    make_seeds.py FOLDER
"""

import io
import os
import sys
import zipfile


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def archive(entries, force_zip64=False, stream=False):
    out = Unseekable() if stream else io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.external_attr = (0o40755 << 16) if name.endswith("/") else (0o100644 << 16)
            with z.open(info, "w", force_zip64=force_zip64) as f:
                f.write(data)
    return bytes(out.data if stream else out.getvalue())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    text = b"<?php echo 'order'; ?>\n" * 40
    seeds = {
        "stored": archive([("TirvalenLab.exe", b"MZ" + bytes(range(200)), S)]),
        "deflate": archive([("app/index.php", text, D), ("app/data/.gitkeep", b"", D)]),
        "folders": archive([("php/", b"", S), ("php/ext/", b"", S), ("php/ext/a.dll", text, D)]),
        "descriptor": archive([("a.txt", text, D), ("b.bin", b"\0" * 300, S)], stream=True),
        "zip64": archive([("z.txt", text, D)], force_zip64=True),
        "names": archive([("../up.txt", b"x", S), ("a/..", b"y", S), ("/abs/x", b"z", S),
                          ("app\\data\\orders.db", b"w", S), ("runtime/php.exe", b"v", S)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
