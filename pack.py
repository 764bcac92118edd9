#!/usr/bin/env python3
"""Builds TirvalenLab-Setup.exe: an application folder packed as the payload
of the setup program.

    ./pack.py [APP_FOLDER] [--version V] [--help-link URL] [--telephone DIGITS]

APP_FOLDER must hold TirvalenLab.exe and Uninstall.exe at its top level.
Without it the demo application of payload/demo/ is packed, with stand-ins
for the two programs built from payload/stand_ins/.

Steps: makes the payload archive (payload/payload.zip) the same way every
time (names sorted, forward slashes, one fixed time stamp: SOURCE_DATE_EPOCH
when set, else 1980-01-01 00:00; deflate; made on Unix), configures and
builds the `windows` preset in its own build folder (build/pack) with that
archive built into the program and the settings given here, copies the
program to ./TirvalenLab-Setup.exe and prints its path, size and SHA-256.
The same inputs give a byte-identical program.

Missing Debian packages of the cross build are installed through
scripts/install-deps.sh; where that is not possible the script names them.
"""

import argparse
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))
REQUIRED_PROGRAMS = ("TirvalenLab.exe", "Uninstall.exe")
DEFAULT_BUILD_DIR = os.path.join(ROOT, "build", "pack")
DEFAULT_ZIP = os.path.join(ROOT, "payload", "payload.zip")
DEFAULT_OUTPUT = os.path.join(ROOT, "TirvalenLab-Setup.exe")
DEMO_APP_IN_BUILD = os.path.join("payload", "demo-app")
PROGRAM_IN_BUILD = os.path.join("startup", "TirvalenLab-Setup.exe")

# What the cross build needs: a command or a file, and the Debian package that brings it.
TOOLCHAIN = (
    ("cmake", "cmake"),
    ("ninja", "ninja-build"),
    ("x86_64-w64-mingw32-g++-posix", "g++-mingw-w64-x86-64-posix"),
    ("x86_64-w64-mingw32-gcc-posix", "gcc-mingw-w64-x86-64-posix"),
    ("x86_64-w64-mingw32-windres", "binutils-mingw-w64-x86-64"),
    ("/usr/x86_64-w64-mingw32/lib/libz.a", "libz-mingw-w64-dev"),
    ("/usr/include/nlohmann/json.hpp", "nlohmann-json3-dev"),
)

ZIP_EPOCH = (1980, 1, 1, 0, 0, 0)  # the earliest time a zip entry can hold
UNIX_CREATOR = 3
FILE_MODE = stat.S_IFREG | 0o644
FOLDER_MODE = stat.S_IFDIR | 0o755
MSDOS_DIRECTORY = 0x10


class PackError(Exception):
    """A failure that ends pack.py with its message and exit code 1."""


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="pack.py", description="Builds TirvalenLab-Setup.exe with an application folder as its payload.")
    parser.add_argument("app_folder", nargs="?", metavar="APP_FOLDER",
                        help="the application (TirvalenLab.exe and Uninstall.exe at its top level); "
                             "default: the demo application of payload/demo/")
    parser.add_argument("--version", help="version text of the setup program (default: the build's, 1.5.11)")
    parser.add_argument("--help-link", help="publisher web address, e.g. https://tirvalen.gr")
    parser.add_argument("--telephone", help="publisher support telephone, digits only")
    parser.add_argument("--build-dir", default=DEFAULT_BUILD_DIR, help="build folder (default: build/pack)")
    parser.add_argument("--zip", default=DEFAULT_ZIP, help="where the payload archive goes (default: payload/payload.zip)")
    parser.add_argument("--output", default=DEFAULT_OUTPUT,
                        help="where the setup program goes (default: ./TirvalenLab-Setup.exe)")
    parser.add_argument("--zip-only", action="store_true", help="make the payload archive only, build nothing")
    return parser.parse_args(argv)


# ---------------------------------------------------------------- settings

def check_settings(args):
    """Refuses settings that cannot go into the program as they are."""
    if args.version is not None and not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}([-+][0-9A-Za-z.]+)?", args.version):
        raise PackError(f"--version {args.version!r}: use numbers with dots, such as 1.5.11")
    if args.help_link is not None and not re.fullmatch(r"https?://[A-Za-z0-9.-]+(:[0-9]+)?", args.help_link):
        raise PackError(f"--help-link {args.help_link!r}: use a web address without a path, such as https://tirvalen.gr")
    if args.telephone is not None and not re.fullmatch(r"[0-9]+", args.telephone):
        raise PackError(f"--telephone {args.telephone!r}: use digits only, such as 2100000000")
    if args.zip_only and args.app_folder is None:
        raise PackError("--zip-only needs an APP_FOLDER")


# ---------------------------------------------------------------- application folder

def check_app_folder(folder):
    """Refuses a folder that is missing or lacks one of the two programs at its top level."""
    if not os.path.isdir(folder):
        raise PackError(f"APP_FOLDER {folder}: no such folder")
    missing = [name for name in REQUIRED_PROGRAMS if not os.path.isfile(os.path.join(folder, name))]
    if missing:
        raise PackError(f"APP_FOLDER {folder}: {' and '.join(missing)} missing at its top level; "
                        f"the setup program installs {' and '.join(REQUIRED_PROGRAMS)} from there")


def archive_name(folder, path):
    """The entry name of `path` below `folder`: relative, forward slashes, UTF-8."""
    relative = os.path.relpath(path, folder)
    name = relative.replace(os.sep, "/")
    if "\\" in name:
        raise PackError(f"{path}: a backslash in a name would become a folder separator on Windows")
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise PackError(f"{os.fsencode(path)!r}: the name is not UTF-8") from None
    return name


def collect_entries(folder):
    """Every file below `folder` and every empty folder, as (name, path) sorted
    by the UTF-8 bytes of the name. Folders get a name ending in "/"; folders
    that hold something are implied by their contents and get no entry. A
    link to a file is packed as the file; a link to a folder is refused (it
    could lead back into the tree)."""
    entries = []
    for current, folders, files in os.walk(folder):
        for name in folders:
            # os.walk lists a link to a folder among the folders but does not enter it.
            if os.path.islink(os.path.join(current, name)):
                raise PackError(f"{os.path.join(current, name)}: a link to a folder; put the folder itself there")
        for name in files:
            path = os.path.join(current, name)
            entries.append((archive_name(folder, path), path))
        if not folders and not files and current != folder:
            entries.append((archive_name(folder, current) + "/", current))
    entries.sort(key=lambda entry: entry[0].encode("utf-8"))
    return entries


# ---------------------------------------------------------------- archive

def zip_time():
    """The one time stamp of every entry: SOURCE_DATE_EPOCH (UTC) when set, else 1980-01-01 00:00."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return ZIP_EPOCH
    if not epoch.isdigit():
        raise PackError(f"SOURCE_DATE_EPOCH {epoch!r}: not a number of seconds")
    stamp = time.gmtime(int(epoch))[:6]
    return max(stamp, ZIP_EPOCH)


def entry_info(name, size, when):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = UNIX_CREATOR
    if name.endswith("/"):
        info.external_attr = (FOLDER_MODE << 16) | MSDOS_DIRECTORY
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = FILE_MODE << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        info.file_size = size
    return info


def write_zip(folder, destination):
    """Packs `folder` into `destination`, replacing it only once the archive is whole."""
    entries = collect_entries(folder)
    when = zip_time()
    target_folder = os.path.dirname(os.path.abspath(destination))
    os.makedirs(target_folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix=".payload-", suffix=".zip", dir=target_folder)
    try:
        with os.fdopen(handle, "wb") as raw, zipfile.ZipFile(raw, "w", compresslevel=9) as archive:
            for name, path in entries:
                if name.endswith("/"):
                    archive.writestr(entry_info(name, 0, when), b"")
                    continue
                size = os.path.getsize(path)
                with open(path, "rb") as source, archive.open(entry_info(name, size, when), "w") as target:
                    shutil.copyfileobj(source, target, 1 << 20)
        os.chmod(temporary, 0o644)
        os.replace(temporary, destination)
    except BaseException:
        os.unlink(temporary)
        raise
    return len(entries)


# ---------------------------------------------------------------- toolchain

def missing_packages():
    missing = []
    for need, package in TOOLCHAIN:
        found = os.path.exists(need) if need.startswith("/") else shutil.which(need) is not None
        if not found and package not in missing:
            missing.append(package)
    return missing


def ensure_toolchain():
    """Installs what the cross build lacks, or says exactly what to install."""
    missing = missing_packages()
    if not missing:
        return
    if shutil.which("apt-get") and shutil.which("dpkg-query"):
        print(f"pack.py: installing the build's Debian packages ({' '.join(missing)} missing)", flush=True)
        if subprocess.call([os.path.join(ROOT, "scripts", "install-deps.sh")]) == 0:
            missing = missing_packages()
            if not missing:
                return
    raise PackError("the cross toolchain is incomplete. Install these Debian packages and run pack.py again:\n"
                    f"    sudo apt-get install {' '.join(missing)}")


# ---------------------------------------------------------------- build

def run(command):
    print("+ " + " ".join(command), flush=True)
    if subprocess.call(command, cwd=ROOT) != 0:
        raise PackError(f"{command[0]} failed (see above)")


def configure(build_dir, args, zip_path):
    """The `windows` preset in `build_dir`, without tests, with the payload and
    the settings; a setting not given goes back to the build's default."""
    command = ["cmake", "--preset", "windows", "-B", build_dir, "-DTIRVALEN_BUILD_TESTS=OFF",
               f"-DTIRVALEN_PAYLOAD_FILE={os.path.abspath(zip_path)}"]
    for variable, value in (("TIRVALEN_VERSION", args.version), ("TIRVALEN_HELP_LINK", args.help_link),
                            ("TIRVALEN_HELP_TELEPHONE", args.telephone)):
        command.append(f"-D{variable}={value}" if value is not None else f"-U{variable}")
    run(command)


def build(build_dir, target):
    jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
    run(["cmake", "--build", build_dir, "--target", target, "-j", jobs])


def report(program):
    with open(program, "rb") as file:
        data = file.read()
    print(f"Setup program: {program}")
    print(f"Size: {len(data)} bytes")
    print(f"SHA-256: {hashlib.sha256(data).hexdigest()}")


def pack(args):
    check_settings(args)
    if args.app_folder is not None:
        check_app_folder(args.app_folder)
    if args.zip_only:
        count = write_zip(args.app_folder, args.zip)
        print(f"Payload: {args.zip} ({count} entries)")
        return
    ensure_toolchain()
    build_dir = os.path.abspath(args.build_dir)
    configure(build_dir, args, args.zip)
    app_folder = args.app_folder
    if app_folder is None:
        build(build_dir, "demo_app")
        app_folder = os.path.join(build_dir, DEMO_APP_IN_BUILD)
        check_app_folder(app_folder)
    count = write_zip(app_folder, args.zip)
    print(f"Payload: {args.zip} ({count} entries, from {app_folder})", flush=True)
    build(build_dir, "TirvalenLab-Setup")
    shutil.copyfile(os.path.join(build_dir, PROGRAM_IN_BUILD), args.output)
    report(os.path.abspath(args.output))


def main(argv):
    try:
        pack(parse_args(argv))
    except PackError as error:
        print(f"pack.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
