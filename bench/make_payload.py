#!/usr/bin/env python3
"""Writes a deterministic stand-in for the setup program's payload archive.

Shape: 118 file entries (no directory entries), made on Unix, deflate at
zlib's default level; 8 files at the top level, 78 under app/ (PHP sources,
templates, styles, scripts, images, the data placeholders) and 32 under php/
(the PHP runtime: executables and DLLs, most of the bytes). At scale 1 about
57 MB unpacked and 22 MB packed. The contents imitate what deflate meets in
such files: machine code with repeats, data tables, padding, string tables,
already-compressed images and source text.

    make_payload.py OUTPUT.zip [--scale N] [--seed S]
"""

import argparse
import random
import zipfile

MIB = 1 << 20
# Unpacked bytes at scale 1: the whole archive and its php/ folder.
TOTAL_BYTES = 56_856_342
PHP_BYTES = 46_272_702

# (name, size in bytes at scale 1, kind)
TOP = [
    ("TirvalenLab.exe", 2_621_440, "exe"),
    ("Uninstall.exe", 358_400, "exe"),
    ("TirvalenLab.bat", 1_214, "script"),
    ("Install.bat", 2_870, "script"),
    ("setup-php.ps1", 6_482, "script"),
    ("app.ico", 112_430, "icon"),
    ("update.url", 61, "script"),
    ("ΔΙΑΒΑΣΕ ΜΕ.txt", 4_117, "greek"),
]

PHP = [
    ("php/php.exe", 141_312, "exe"),
    ("php/php-cgi.exe", 75_776, "exe"),
    ("php/php-win.exe", 40_960, "exe"),
    ("php/php8ts.dll", 9_437_184, "dll"),
    ("php/php.ini", 73_865, "source"),
    ("php/icudt72.dll", 14_123_156, "icudata"),
    ("php/icuin72.dll", 2_695_168, "dll"),
    ("php/icuuc72.dll", 1_969_152, "dll"),
    ("php/libcrypto-3-x64.dll", 4_915_200, "dll"),
    ("php/libssl-3-x64.dll", 778_240, "dll"),
    ("php/libsqlite3.dll", 1_331_200, "dll"),
    ("php/libsodium.dll", 356_352, "dll"),
    ("php/nghttp2.dll", 177_152, "dll"),
    ("php/libssh2.dll", 239_616, "dll"),
    ("php/libpq.dll", 266_240, "dll"),
    ("php/deplister.exe", 98_304, "exe"),
    ("php/ext/php_curl.dll", 468_992, "dll"),
    ("php/ext/php_gd.dll", 1_153_024, "dll"),
    ("php/ext/php_mbstring.dll", 1_032_192, "dll"),
    ("php/ext/php_intl.dll", 364_544, "dll"),
    ("php/ext/php_openssl.dll", 103_424, "dll"),
    ("php/ext/php_pdo_sqlite.dll", 31_744, "dll"),
    ("php/ext/php_sqlite3.dll", 45_056, "dll"),
    ("php/ext/php_fileinfo.dll", 5_406_720, "icudata"),
    ("php/ext/php_exif.dll", 50_176, "dll"),
    ("php/ext/php_zip.dll", 186_368, "dll"),
    ("php/ext/php_sodium.dll", 46_080, "dll"),
    ("php/ext/php_opcache.dll", 534_528, "dll"),
    ("php/ext/php_bz2.dll", 83_968, "dll"),
    ("php/ext/php_gettext.dll", 25_600, "dll"),
    ("php/license.txt", 3_286, "source"),
    ("php/README.md", 18_123, "source"),
]

APP_DATA = [
    ("app/data/.gitignore", 52, "script"),
    ("app/data/.htaccess", 38, "script"),
    ("app/data/hotfolder/.gitkeep", 0, "script"),
    ("app/data/uploads/.gitkeep", 0, "script"),
    ("app/data/orders/.gitkeep", 0, "script"),
]


APP_BYTES = TOTAL_BYTES - PHP_BYTES - sum(size for _, size, _ in TOP)
assert sum(size for _, size, _ in PHP) == PHP_BYTES


def app_files(rng):
    """73 application files plus the 5 data placeholders: 78 under app/."""
    files = []
    folders = ["app/src/Controller", "app/src/Model", "app/src/Service", "app/src/Print", "app/views"]
    for i in range(43):
        folder = folders[i % len(folders)]
        files.append((f"{folder}/Part{i:02d}.php", rng.randint(4_000, 110_000), "source"))
    for i in range(10):
        files.append((f"app/views/partials/block{i}.phtml", rng.randint(1_500, 9_000), "source"))
    for name in ("app.css", "studio.css", "kiosk.css", "print.css"):
        files.append((f"app/public/css/{name}", rng.randint(15_000, 90_000), "source"))
    for name in ("app.js", "studio.js", "kiosk.js"):
        files.append((f"app/public/js/{name}", rng.randint(40_000, 400_000), "source"))
    for i in range(9):
        files.append((f"app/public/img/frame{i}.png", rng.randint(60_000, 420_000), "image"))
    files.append(("app/public/fonts/NotoSans-Regular.woff2", 312_244, "image"))
    files.append(("app/index.php", 2_210, "source"))
    files.append(("app/config.php", 4_480, "source"))
    files.extend(APP_DATA)
    # The script bundle takes up the rest, so the archive's total is exact.
    files.append(("app/public/js/vendor.min.js", APP_BYTES - sum(size for _, size, _ in files), "source"))
    assert len(files) == 78 and files[-1][1] > 0
    return files


PHP_WORDS = (
    "function return $this-> public private protected static array string int bool null true false "
    "if else elseif foreach as while for new class extends implements namespace use echo isset empty "
    "$order $photo $print $size $copies $customer $request $response $session $config $path $file "
    "=> :: ( ) { } ; , . = == === !== && || ! <?php ?> // /** */ @param @return "
    "getOrder setStatus printQueue renderView addPhoto removePhoto totalPrice paperSize crop resize "
    "'orders' 'uploads' 'hotfolder' 'status' 'paid' 'pending' \"\\n\" sprintf implode explode count "
    "Πελάτης Παραγγελία Εκτύπωση Φωτογραφία Σύνολο"
).split(" ")


def machine_code(rng, size):
    """Instruction-like bytes: a few thousand short byte patterns from a skewed
    byte distribution, used with a skewed frequency, some followed by a
    displacement or an immediate (deflate makes about half of it)."""
    order = list(range(256))
    rng.shuffle(order)
    byte_weights = [1.0 / (rank + 1) ** 1.4 for rank in range(256)]
    lengths = [1, 2, 2, 3, 3, 3, 4, 5, 6, 7]
    patterns = [bytes(rng.choices(order, weights=byte_weights, k=rng.choice(lengths))) for _ in range(3000)]
    pattern_weights = [1.0 / (rank + 1) ** 1.2 for rank in range(len(patterns))]
    immediates = rng.randbytes(size)
    out = bytearray()
    used = 0
    while len(out) < size:
        for index in rng.choices(range(len(patterns)), weights=pattern_weights, k=65536):
            out += patterns[index]
            if index % 6 == 0:
                out += immediates[used:used + 1]
                used += 1
    return bytes(out[:size])


class Pools:
    """Large blocks of each kind of content; pieces are cut from them at
    random places, which deflate (32 KiB window) sees as fresh data."""

    def __init__(self, rng, size):
        self.rng = rng
        self.size = size
        self.random = rng.randbytes(size)
        self.code = machine_code(rng, size)
        words = rng.choices(PHP_WORDS, k=size // 5)
        text = []
        for i, word in enumerate(words):
            text.append(word)
            text.append("\n    " if i % 11 == 10 else " ")
        self.text = "".join(text).encode("utf-8")[:size]

    def cut(self, pool, length):
        start = self.rng.randrange(0, len(pool) - length)
        return pool[start:start + length]


# Mix of piece kinds per file kind: (kind, weight, shortest, longest). The
# weights are per piece. Programs and DLLs are mostly code, with string
# tables, padding, near repeats and some compressed resources; ICU-style data
# has more strings and repeats. Tuned so that DLLs pack to about 35 %, sources
# to about 23 % and the whole archive to 38 %, as the real payload does.
MIXES = {
    "exe": [("code", 15, 1024, 8192), ("text", 30, 64, 600), ("zero", 12, 64, 2048), ("repeat", 67, 8, 200), ("random", 4.8, 256, 4096)],
    "dll": [("code", 15, 1024, 8192), ("text", 30, 64, 600), ("zero", 12, 64, 2048), ("repeat", 67, 8, 200), ("random", 4.8, 256, 4096)],
    "icudata": [("code", 8.7, 1024, 8192), ("text", 110, 64, 600), ("zero", 9.5, 64, 2048), ("repeat", 180, 8, 200), ("random", 3.9, 256, 4096)],
    "icon": [("random", 40, 256, 4096), ("zero", 10, 64, 1024), ("repeat", 50, 4, 64)],
    "image": [("random", 1, 4096, 65536)],
}


def binary_content(pools, size, kind):
    mix = MIXES[kind]
    kinds = [m[0] for m in mix]
    weights = [m[1] for m in mix]
    limits = {m[0]: (m[2], m[3]) for m in mix}
    rng = pools.rng
    out = bytearray()
    while len(out) < size:
        piece = rng.choices(kinds, weights=weights)[0]
        low, high = limits[piece]
        length = min(rng.randint(low, high), size - len(out))
        if piece == "repeat" and len(out) > high:
            back = rng.randint(length, min(len(out), 16384))
            start = len(out) - back
            out += out[start:start + length]
        elif piece == "zero":
            out += bytes(length)
        elif piece == "text":
            out += pools.cut(pools.text, length)
        elif piece == "random" or piece == "repeat":
            out += pools.cut(pools.random, length)
        else:
            out += pools.cut(pools.code, length)
    return bytes(out[:size])


def text_content(pools, size):
    out = bytearray()
    while len(out) < size:
        out += pools.cut(pools.text, min(size - len(out), 8192))
    return bytes(out)


GREEK_README = (
    "Tirvalen Lab\r\n\r\nΕγκατάσταση: τρέξτε το πρόγραμμα εγκατάστασης και ακολουθήστε τα βήματα.\r\n"
    "Τα δεδομένα σας (παραγγελίες, φωτογραφίες) μένουν στον φάκελο app\\data.\r\n"
)


def content(pools, size, kind):
    if size == 0:
        return b""
    if kind == "greek":
        text = (GREEK_README * (size // len(GREEK_README) + 1)).encode("utf-8")
        return text[:size]
    if kind in ("script", "source"):
        return text_content(pools, size)
    return binary_content(pools, size, kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--scale", type=int, default=1, help="multiply every file size by this")
    parser.add_argument("--seed", type=int, default=1511)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    files = TOP + app_files(random.Random(args.seed + 1)) + PHP
    assert len(files) == 118
    pools = Pools(rng, 4 * MIB)
    unpacked = 0
    with zipfile.ZipFile(args.output, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, size, kind in files:
            data = content(pools, size * args.scale, kind)
            info = zipfile.ZipInfo(name, date_time=(2025, 3, 14, 9, 30, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            archive.writestr(info, data)
            unpacked += len(data)
    with open(args.output, "rb") as written:
        packed = len(written.read())
    print(f"{args.output}: {len(files)} entries, {unpacked:,} bytes unpacked, {packed:,} bytes packed")


if __name__ == "__main__":
    main()
