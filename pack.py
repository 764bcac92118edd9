#!/usr/bin/env python3
"""Builds TirvalenLab-Setup.exe: an application folder packed as the payload
of the setup program.

    ./pack.py [APP_FOLDER] [--version V] [--help-link URL] [--telephone DIGITS]
              [--sign-pkcs12 FILE | --sign-pkcs11-module LIB --sign-key URI --sign-cert FILE]
              [--sign-password-env NAME] [--sign-chain FILE] [--timestamp-url URL]
    ./pack.py --sign-only PROGRAM [--output FILE] [--help-link URL] --sign-... (signs a built program)
    ... [--deploy DIR [--installer-url URL] [--install-folder PATH]] (with either: the deployment descriptors)
    ... [--no-sign-payload] (with a key: leave the application's own programs unsigned)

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

With a signing key (a .pfx file, or a key in a PKCS#11 token or HSM) the
program is signed with osslsigncode (Authenticode, SHA-256, the description
"Tirvalen Lab Setup" and the publisher's web address), verified against the
certificate chain, and only then put at the output path; the signer's subject
is printed with the size and SHA-256. Without a time-stamp server the signing
time is the archive's fixed time, so the same program signed with the same key
gives the same bytes. With a key, the Windows programs and libraries of the
application folder (.exe, .dll) that carry no signature are signed too, on a
staging copy of the folder before the payload archive is made, with the same
key and time-stamp settings, and each is verified; files signed already keep
their signature (--no-sign-payload leaves them all as they are).

With --deploy DIR, the deployment descriptors of the final program go to
DIR: a winget manifest set (version, installer and default-locale files of
manifest schema 1.12.0); an Intune Win32 app sheet (install and uninstall
command lines, both in the folder of --install-folder, return codes,
detection rule), in Markdown and as the JSON body of Graph's call that
creates the win32LobApp; the Intune package TirvalenLab-Setup.intunewin
(the program zipped and encrypted as Intune takes it) with the bodies of
Graph's calls that create its content file and commit it. Their values come from
where the program takes its own: the version from the build's
CMakeCache.txt, the product's names and uninstall key from system/product.h,
the switches and exit codes from startup/exit_code.h's numbers as listed
here; InstallerSha256 is the SHA-256 of the program at --output, signature
included.

Missing Debian packages of the cross build and of signing are installed
through scripts/install-deps.sh (its `build` set: no test tools); where that
is not possible the script names them.
"""

import argparse
import base64
import calendar
import contextlib
import dataclasses
import glob
import hashlib
import importlib
import io
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile
from xml.etree import ElementTree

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
    # ISA-L's igzip: its own makefile and nasm (cmake/isal.cmake); the
    # fetched Debian sources are unpacked and patched with xz and git
    # (scripts/fetch-debian-source.sh).
    ("make", "make"),
    ("nasm", "nasm"),
    ("xz", "xz-utils"),
    ("git", "git"),
)

# What signing needs, in the same form; a key in a token is reached through OpenSSL's pkcs11 engine.
SIGNING_TOOLS = (("osslsigncode", "osslsigncode"),)
PKCS11_TOOLS = (("/usr/lib/*/engines-3/pkcs11.so", "libengine-pkcs11-openssl"),)

# The program's name in the signature (Windows shows it in the elevation prompt).
# osslsigncode writes it as an IA5String, so it stays ASCII.
SIGNING_DESCRIPTION = "Tirvalen Lab Setup"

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
    signing = parser.add_argument_group(
        "signing", "Sign the program with osslsigncode (SHA-256) and verify it before it goes to --output.")
    signing.add_argument("--sign-pkcs12", metavar="FILE", help="the key and certificates as a .pfx / PKCS#12 file")
    signing.add_argument("--sign-pkcs11-module", metavar="LIB",
                         help="the PKCS#11 library of a token, an HSM or a cloud signing service")
    signing.add_argument("--sign-key", metavar="URI", help="the key in the token, a pkcs11: URI")
    signing.add_argument("--sign-cert", metavar="FILE",
                         help="the code-signing certificate of that key (PEM), intermediates after it")
    signing.add_argument("--sign-password-env", metavar="NAME",
                         help="the environment variable that holds the .pfx password or the token's PIN")
    signing.add_argument("--sign-chain", metavar="FILE",
                         help="CA certificates (PEM) to verify the signature and its time stamp against; "
                              "default: the system's")
    signing.add_argument("--timestamp-url", metavar="URL",
                         help="RFC 3161 time-stamp server; without it the signing time is fixed "
                              "(SOURCE_DATE_EPOCH, else 1980-01-01)")
    signing.add_argument("--no-sign-payload", action="store_true",
                         help="sign the setup program only; leave the application's .exe and .dll files unsigned")
    signing.add_argument("--sign-only", metavar="PROGRAM",
                         help="sign this already built setup program into --output instead of building one")
    deploy = parser.add_argument_group(
        "deployment", "Descriptors for winget and Intune of the program at --output, written after it is made.")
    deploy.add_argument("--deploy", metavar="DIR", help="write the winget manifests and the Intune sheet to DIR")
    deploy.add_argument("--installer-url", metavar="URL",
                        help="where winget downloads the program (default: HELP_LINK/downloads/"
                             "TirvalenLab-Setup-VERSION.exe)")
    deploy.add_argument("--install-folder", metavar="PATH",
                        help="the folder named in Intune's install and uninstall lines "
                             f"(default: none in the install line, so a kiosk is upgraded where it is; {DEFAULT_INSTALL_FOLDER} in the uninstall line)")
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
    if args.installer_url is not None and args.deploy is None:
        raise PackError("--installer-url goes into the winget manifest: it needs --deploy DIR")
    if args.installer_url is not None and not re.fullmatch(r"https://[^\s\"']+", args.installer_url):
        raise PackError(f"--installer-url {args.installer_url!r}: use an https:// address")
    if args.install_folder is not None:
        if args.deploy is None:
            raise PackError("--install-folder goes into the Intune command lines: it needs --deploy DIR")
        check_install_folder(args.install_folder)
    if args.deploy is not None and args.zip_only:
        raise PackError("--zip-only builds no program to describe; --deploy needs one")
    if args.sign_only is not None:
        for option, value in (("APP_FOLDER", args.app_folder), ("--version", args.version),
                              ("--telephone", args.telephone), ("--zip-only", args.zip_only)):
            if value:
                raise PackError(f"--sign-only signs a program that is built already; {option} would go into a build")


def check_install_folder(folder):
    """Refuses a folder that the command lines could not carry as it is: a
    full path on a drive (as /DIR takes it), with no quote, no character
    that Windows refuses in a name and no trailing backslash (which a
    command-line reader would take with the closing quote as an escaped one)."""
    if not re.fullmatch(r'[A-Za-z]:\\[^"<>|?*:\x00-\x1f]*', folder) or folder.endswith("\\") or "/" in folder:
        raise PackError(f"--install-folder {folder!r}: use a full path on a drive without a trailing backslash, "
                        "such as \"D:\\Kiosk\\Tirvalen Lab\"")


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

def source_date_epoch():
    """SOURCE_DATE_EPOCH in seconds, or None when it is not set."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return None
    if not epoch.isdigit():
        raise PackError(f"SOURCE_DATE_EPOCH {epoch!r}: not a number of seconds")
    return int(epoch)


def zip_time():
    """The one time stamp of every entry: SOURCE_DATE_EPOCH (UTC) when set, else 1980-01-01 00:00."""
    epoch = source_date_epoch()
    if epoch is None:
        return ZIP_EPOCH
    stamp = time.gmtime(epoch)[:6]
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

def missing_packages(needs):
    """The packages of `needs` whose command is not on the search path or whose file (a pattern) is absent."""
    missing = []
    for need, package in needs:
        found = bool(glob.glob(need)) if need.startswith("/") else shutil.which(need) is not None
        if not found and package not in missing:
            missing.append(package)
    return missing


def install_missing(needs):
    """Installs the packages that `needs` lacks through scripts/install-deps.sh's
    `build` set where apt-get is there; returns those still missing."""
    missing = missing_packages(needs)
    if missing and shutil.which("apt-get") and shutil.which("dpkg-query"):
        print(f"pack.py: installing the build's Debian packages ({' '.join(missing)} missing)", flush=True)
        if subprocess.call([os.path.join(ROOT, "scripts", "install-deps.sh"), "build"]) == 0:
            missing = missing_packages(needs)
    return missing


def ensure_tools(signing, build=True):
    """Installs what the cross build (when `build`) and the signing lack, or
    says exactly what to install; before anything is built, so that a missing
    signing tool does not wait for the end of a long build."""
    needs = (TOOLCHAIN if build else ()) + signing_tools(signing)
    missing = install_missing(needs)
    if not missing:
        return
    if build and missing_packages(TOOLCHAIN):
        raise PackError("the cross toolchain is incomplete. Install these Debian packages and run pack.py again:\n"
                        f"    sudo apt-get install {' '.join(missing)}")
    raise PackError(f"signing needs the Debian packages {' '.join(missing)}: "
                    f"install them (sudo apt-get install {' '.join(missing)}) and run pack.py again")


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


# ---------------------------------------------------------------- signing

@dataclasses.dataclass
class Signing:
    """A signing key and what goes into the signature. Either `pkcs12` (a .pfx
    file) or the three PKCS#11 fields are set."""
    pkcs12: str = None
    pkcs11_module: str = None
    key_uri: str = None
    certificate: str = None
    password: str = dataclasses.field(default=None, repr=False)  # never printed
    chain: str = None
    timestamp_url: str = None
    help_link: str = None


def signing_from_args(args):
    """The Signing that the options ask for, or None for an unsigned program.
    The password is taken out of the environment here, so that no child
    process (the build's tools included) inherits it."""
    token_options = {"--sign-pkcs11-module": args.sign_pkcs11_module, "--sign-key": args.sign_key,
                     "--sign-cert": args.sign_cert}
    if args.sign_pkcs12 is None and not any(token_options.values()):
        for option, value in (("--sign-password-env", args.sign_password_env), ("--sign-chain", args.sign_chain),
                              ("--timestamp-url", args.timestamp_url), ("--no-sign-payload", args.no_sign_payload)):
            if value not in (None, False):
                raise PackError(f"{option} needs a signing key: --sign-pkcs12 or --sign-pkcs11-module")
        return None
    if args.zip_only:
        raise PackError("--zip-only builds no program to sign")
    if args.sign_pkcs12 is not None and any(token_options.values()):
        raise PackError("--sign-pkcs12 and --sign-pkcs11-module exclude each other: one key signs")
    if args.sign_pkcs12 is None:
        missing = [option for option, value in token_options.items() if value is None]
        if missing:
            raise PackError(f"a key in a token needs --sign-pkcs11-module, --sign-key and --sign-cert; "
                            f"{' and '.join(missing)} missing")
        check_key_uri(args.sign_key)
    # A module named without a folder is left to the system's library search.
    module_path = args.sign_pkcs11_module if args.sign_pkcs11_module and "/" in args.sign_pkcs11_module else None
    for option, path in (("--sign-pkcs12", args.sign_pkcs12), ("--sign-cert", args.sign_cert),
                         ("--sign-chain", args.sign_chain), ("--sign-pkcs11-module", module_path)):
        if path is not None and not os.path.isfile(path):
            raise PackError(f"{option} {path}: no such file")
    if args.timestamp_url is not None and not re.fullmatch(r"https?://[^\s\"']+", args.timestamp_url):
        raise PackError(f"--timestamp-url {args.timestamp_url!r}: use an http:// or https:// address")
    return Signing(pkcs12=args.sign_pkcs12, pkcs11_module=args.sign_pkcs11_module, key_uri=args.sign_key,
                   certificate=args.sign_cert, password=take_password(args.sign_password_env),
                   chain=args.sign_chain, timestamp_url=args.timestamp_url,
                   help_link=args.help_link or build_default("TIRVALEN_HELP_LINK"))


def check_key_uri(uri):
    if not uri.startswith("pkcs11:"):
        raise PackError(f"--sign-key {uri!r}: use a pkcs11: URI, such as \"pkcs11:token=...;object=...;type=private\"")
    if re.search(r"[;?&]pin-value=", uri):
        raise PackError("--sign-key: a PIN in the key URI would stand on the command line; "
                        "name its environment variable with --sign-password-env instead")


def take_password(variable):
    """The value of `variable`, removed from this process's environment; None without a variable."""
    if variable is None:
        return None
    if variable not in os.environ:
        raise PackError(f"--sign-password-env {variable}: the environment variable {variable} is not set")
    return os.environ.pop(variable)


def signing_tools(signing):
    if signing is None:
        return ()
    return SIGNING_TOOLS + (PKCS11_TOOLS if signing.pkcs12 is None else ())


def signing_time():
    """The signing time without a time-stamp server: SOURCE_DATE_EPOCH, else the
    archive's fixed time (1980-01-01 00:00 UTC), so a program signed again with the
    same key gives the same bytes."""
    epoch = source_date_epoch()
    return calendar.timegm(ZIP_EPOCH) if epoch is None else epoch


def sign_command(signing, program, signed, password_file, description=SIGNING_DESCRIPTION):
    """The osslsigncode command that signs `program` into `signed` under
    `description`; the password, if any, is read from the file named `password_file`."""
    command = ["osslsigncode", "sign"]
    if signing.pkcs12 is not None:
        command += ["-pkcs12", signing.pkcs12]
    else:
        # osslsigncode before 2.10 (Debian 12 has 2.5, its backports 2.9) reaches the
        # module only through OpenSSL's pkcs11 engine (libengine-pkcs11-openssl).
        command += ["-pkcs11module", signing.pkcs11_module, "-certs", signing.certificate, "-key", signing.key_uri]
    if password_file is not None:
        command += ["-readpass", password_file]
    command += ["-h", "sha256", "-n", description, "-i", signing.help_link]
    if signing.timestamp_url is not None:
        command += ["-ts", signing.timestamp_url]
    else:
        command += ["-time", str(signing_time())]
    return command + ["-in", program, "-out", signed]


@contextlib.contextmanager
def password_file(password):
    """Yields (file name, descriptors to pass) that hand `password` to
    osslsigncode's -readpass: /dev/fd/N of a pipe that holds it, whose read end
    only osslsigncode inherits. The password is thus on no command line (which
    every user can read) and in no file on disk. Without a password: (None, ())."""
    if password is None:
        yield None, ()
        return
    data = password.encode()
    read_end, write_end = os.pipe()
    try:
        # The whole password goes into the pipe before osslsigncode starts; a
        # write that would have to wait for a reader means it does not fit.
        os.set_blocking(write_end, False)
        try:
            written = os.write(write_end, data)
        except BlockingIOError:
            written = 0
        os.close(write_end)
        write_end = None
        if written != len(data):
            raise PackError("the signing password is too long to hand to osslsigncode")
        yield f"/dev/fd/{read_end}", (read_end,)
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def run_tool(command, pass_fds=()):
    """Runs osslsigncode with no input (a token that would ask for its PIN gets
    none instead of waiting) and returns its result with the output captured."""
    print("+ " + shlex.join(command), flush=True)
    try:
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", pass_fds=pass_fds)
    except OSError as error:
        raise PackError(f"{command[0]}: {error.strerror}") from None


# OpenSSL's error queue as osslsigncode prints it: "<thread>:error:<code>:<library>:<function>:<reason>:...".
OPENSSL_ERROR = re.compile(r"^[0-9A-F]+:error:[0-9A-F]+:[^:]*:[^:]*:([^:]*):")
# What `osslsigncode verify` says of a time stamp that verified, and of none.
TIMESTAMP_VERIFIED = "Timestamp Server Signature verification: ok"
TIMESTAMP_MISSING = "Timestamp is not available"
# Lines of osslsigncode's that say nothing about a failure.
TOOL_NOISE = re.compile(r'^(Failed|Succeeded|Engine ".*" set\.)$')


def failure_reason(result):
    """One line that says why osslsigncode failed: its own first message (on
    standard error since 2.9, on standard output before), with the first
    reason from OpenSSL's error queue after it when that adds something."""
    message, library_reason = None, None
    for line in (result.stderr + "\n" + result.stdout).splitlines():
        line = line.strip()
        queued = OPENSSL_ERROR.match(line)
        if queued:
            library_reason = library_reason or queued.group(1)
        elif line and message is None and not TOOL_NOISE.match(line):
            message = line
    if message is None:
        return library_reason or f"exit status {result.returncode}"
    if library_reason and library_reason.lower() not in message.lower():
        return f"{message} ({library_reason})"
    return message


def verify_failure_reason(result):
    """Why `osslsigncode verify` refused a program, as one line."""
    lines = [line.strip() for line in (result.stdout + "\n" + result.stderr).splitlines()]
    for line in lines:
        if line.startswith("Calculated message digest") and "MISMATCH" in line:
            return "the program's bytes do not match the digest in its signature"
    for line in lines:
        if line.startswith("Error:"):
            return line[len("Error:"):].strip()
    return failure_reason(result)


def signer_subject(verify_output):
    """The subject of the signer's certificate, as `osslsigncode verify` prints it."""
    in_signer = False
    for line in verify_output.splitlines():
        line = line.strip()
        if line == "Signer's certificate:":
            in_signer = True
        elif in_signer and line.startswith("Subject:"):
            return line[len("Subject:"):].strip()
    return None


def verify_signature(program, chain, timestamped=False):
    """Verifies the signature of `program`, and its time stamp when
    `timestamped`, against the CA certificates of `chain` (the system's when
    None); returns the signer's subject."""
    command = ["osslsigncode", "verify", "-in", program]
    if chain is not None:
        command += ["-CAfile", chain, "-TSA-CAfile", chain]
    result = run_tool(command)
    if result.returncode != 0:
        raise PackError(f"the signed program fails verification: {verify_failure_reason(result)}")
    # osslsigncode before 2.15 reports success even when the time stamp fails its verification.
    if timestamped and TIMESTAMP_VERIFIED not in result.stdout:
        reason = "it carries none" if TIMESTAMP_MISSING in result.stdout else verify_failure_reason(result)
        raise PackError(f"the signed program's time stamp fails verification: {reason}")
    subject = signer_subject(result.stdout)
    if subject is None:
        raise PackError("osslsigncode verify named no signer")
    return subject


def sign_program(signing, program, output):
    """Signs `program` into `output` and verifies the result. The signed copy is
    made in a private folder beside `output` and replaces `output` only once it
    has passed verification: a failure leaves `output` as it was. Returns the
    signer's subject."""
    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".signing-", dir=folder)
    try:
        signed = os.path.join(work, "signed.exe")
        with password_file(signing.password) as (name, descriptors):
            result = run_tool(sign_command(signing, program, signed, name), descriptors)
        if result.returncode != 0:
            raise PackError(f"signing failed: {failure_reason(result)}")
        subject = verify_signature(signed, signing.chain, timestamped=signing.timestamp_url is not None)
        os.replace(signed, output)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return subject


# ---------------------------------------------------------------- signing the application's programs

# What Windows runs from the application folder, and so what AppLocker and
# WDAC rules that allow only signed code look at.
PAYLOAD_PROGRAM_SUFFIXES = (".exe", ".dll")
PAYLOAD_SIGNING_DESCRIPTION = "Tirvalen Lab"
PAYLOAD_STAGING = "payload-staging"  # in the build folder
# PE layout (Microsoft's PE Format page, learn.microsoft.com): the offset of the PE header
# at 0x3C; after the 4-byte signature and the 20-byte file header, the
# optional header, whose data directories start at 96 (PE32) or 112 (PE32+);
# the fifth directory, 8 bytes each, is the certificate table.
PE_HEADER_OFFSET_AT = 0x3C
PE_OPTIONAL_HEADER_AT = 24
PE32_MAGIC, PE32_PLUS_MAGIC = 0x10B, 0x20B
PE_DIRECTORIES_AT = {PE32_MAGIC: 96, PE32_PLUS_MAGIC: 112}
CERTIFICATE_TABLE_INDEX = 4


def has_signature(path, name=None):
    """True when the Windows program or library at `path` carries an
    Authenticode signature: its certificate table is not empty. `name` is
    what messages call it (default: the path)."""
    name = name or path
    with open(path, "rb") as file:
        data = file.read(4096)
        if data[:2] != b"MZ" or len(data) < PE_HEADER_OFFSET_AT + 4:
            raise PackError(f"{name}: not a Windows program (no MZ header)")
        header = int.from_bytes(data[PE_HEADER_OFFSET_AT:PE_HEADER_OFFSET_AT + 4], "little")
        file.seek(header)
        pe = file.read(PE_OPTIONAL_HEADER_AT + 112 + 8 * (CERTIFICATE_TABLE_INDEX + 1))
    if pe[:4] != b"PE\0\0" or len(pe) < PE_OPTIONAL_HEADER_AT + 2:
        raise PackError(f"{name}: not a Windows program (no PE header)")
    magic = int.from_bytes(pe[PE_OPTIONAL_HEADER_AT:PE_OPTIONAL_HEADER_AT + 2], "little")
    if magic not in PE_DIRECTORIES_AT:
        raise PackError(f"{name}: not a Windows program (optional header 0x{magic:x})")
    entry = PE_OPTIONAL_HEADER_AT + PE_DIRECTORIES_AT[magic] + 8 * CERTIFICATE_TABLE_INDEX
    if len(pe) < entry + 8:
        raise PackError(f"{name}: not a Windows program (headers cut short)")
    return int.from_bytes(pe[entry + 4:entry + 8], "little") > 0


def sign_file(signing, path, description, name):
    """Signs `path` in place (through a signed copy beside it that replaces it
    once verified); returns the signer's subject. `name` is what messages call it."""
    signed = path + ".signed"
    try:
        with password_file(signing.password) as (pass_file, descriptors):
            result = run_tool(sign_command(signing, path, signed, pass_file, description), descriptors)
        if result.returncode != 0:
            raise PackError(f"signing {name} failed: {failure_reason(result)}")
        try:
            subject = verify_signature(signed, signing.chain, timestamped=signing.timestamp_url is not None)
        except PackError as error:
            raise PackError(f"{name}: {error}") from None
        os.replace(signed, path)
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(signed)
    return subject


def sign_payload_programs(app_folder, staging, signing):
    """Copies `app_folder` to `staging` (made anew) and signs there every .exe
    and .dll that carries no signature, with the setup program's key, chain
    and time-stamp settings, each verified. Files signed already keep their
    signature; nothing in `app_folder` changes. Returns (signed, left): the
    entry names of the files signed and of those left as they were."""
    entries = collect_entries(app_folder)  # refuses what the archive would refuse, before copying
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(app_folder, staging, symlinks=False)
    signed, left = [], []
    for name, path in collect_entries(staging):
        if name.endswith("/") or not name.lower().endswith(PAYLOAD_PROGRAM_SUFFIXES):
            continue
        if has_signature(path, name):
            left.append(name)
            continue
        sign_file(signing, path, PAYLOAD_SIGNING_DESCRIPTION, name)
        signed.append(name)
    if len(collect_entries(staging)) != len(entries):
        raise PackError(f"{app_folder} changed while it was copied; run pack.py again")
    return signed, left


def payload_signing_summary(signed, left):
    return (f"Signed in the payload: {', '.join(signed) if signed else 'nothing'}\n"
            f"Left as they were (signed already): {', '.join(left) if left else 'nothing'}")


# ---------------------------------------------------------------- deployment descriptors

PRODUCT_HEADER = os.path.join(ROOT, "system", "product.h")
# winget-pkgs marks 1.6.0 and older deprecated; the fields used here are those
# of winget-cli's published schemas/JSON/manifests/v1.12.0.
WINGET_MANIFEST_VERSION = "1.12.0"
WINGET_PACKAGE_IDENTIFIER = "Tirvalen.TirvalenLab"
WINGET_LOCALE = "el-GR"
PROGRAM_NAME = "TirvalenLab-Setup.exe"
DEFAULT_INSTALL_FOLDER = "C:\\Program Files\\Tirvalen Lab"  # what the program proposes on a usual system
# The unattended switches (startup/unattended/command_line.h) and exit codes (startup/exit_code.h).
SILENT_SWITCH = "/VERYSILENT"
INSTALL_LOCATION_SWITCH = '/DIR="<INSTALLPATH>"'  # winget's tokens, replaced by winget
LOG_SWITCH = '/LOG="<LOGPATH>"'
EXIT_INSTALL_FAILED = 1603
EXIT_CANCELLED = 1602  # the wizard of an interactive line closed before an installation completed
EXIT_ANOTHER_COPY = 1618
EXIT_INVALID_SWITCHES = 87
EXIT_ELEVATION_REQUIRED = 740
SHORT_DESCRIPTION = "Κιόσκ εκτυπώσεων φωτογραφιών με studio παραγγελιών."
# The package the administrator uploads as the app's content (make_intune_package).
INTUNE_PACKAGE_NAME = "TirvalenLab-Setup.intunewin"
# The program runs on every 64-bit Windows 10 and 11; 1607 is the earliest
# release Intune offers as a Win32 app's minimum operating system.
INTUNE_MINIMUM_WINDOWS_RELEASE = "1607"


def product_constants():
    """The product's names as the program has them: system/product.h's string
    constants, C escapes undone."""
    with open(PRODUCT_HEADER, encoding="utf-8") as file:
        found = re.findall(r'inline constexpr const char\* (\w+) = "((?:[^"\\]|\\.)*)";', file.read())
    constants = {name: re.sub(r"\\(.)", r"\1", value) for name, value in found}
    for name in ("displayName", "publisher", "uninstallKeyPath", "uninstaller"):
        if name not in constants:
            raise PackError(f"{PRODUCT_HEADER} defines no {name}")
    return constants


def build_setting(build_dir, variable):
    """A setting of the build that made the program: its CMakeCache.txt."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if not os.path.isfile(cache):
        raise PackError(f"{cache}: no build there to take {variable} from")
    with open(cache, encoding="utf-8") as file:
        found = re.search(r"^" + variable + r":[A-Z]+=(.*)$", file.read(), re.MULTILINE)
    if not found:
        raise PackError(f"{cache} has no {variable}")
    return found.group(1)


def yaml_text(value):
    """A YAML scalar: JSON's double-quoted string is one, with the same escapes."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return json.dumps(value, ensure_ascii=False)


def yaml_lines(value, indent=0):
    """Block-style YAML of nested dicts and lists of scalars and dicts."""
    pad = " " * indent
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append(f"{pad}{key}:")
                lines += yaml_lines(item, indent + 2)
            else:
                lines.append(f"{pad}{key}: {yaml_text(item)}")
    else:
        for item in value:
            if isinstance(item, dict):
                inner = yaml_lines(item, indent + 2)
                lines.append(f"{pad}- {inner[0].lstrip()}")
                lines += inner[1:]
            else:
                lines.append(f"{pad}- {yaml_text(item)}")
    return lines


def winget_manifests(settings):
    """{file name: content} of the multi-file manifest set."""
    identity = {"PackageIdentifier": WINGET_PACKAGE_IDENTIFIER, "PackageVersion": settings["version"]}
    schema = ("# yaml-language-server: $schema=https://aka.ms/winget-manifest.{}." + WINGET_MANIFEST_VERSION +
              ".schema.json\n")
    version = {**identity, "DefaultLocale": WINGET_LOCALE, "ManifestType": "version",
               "ManifestVersion": WINGET_MANIFEST_VERSION}
    installer = {
        **identity,
        "Platform": ["Windows.Desktop"],
        "MinimumOSVersion": "10.0.0.0",
        "InstallerType": "exe",
        "Scope": "machine",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": SILENT_SWITCH, "SilentWithProgress": SILENT_SWITCH,
                              "InstallLocation": INSTALL_LOCATION_SWITCH, "Log": LOG_SWITCH},
        "ExpectedReturnCodes": [
            {"InstallerReturnCode": EXIT_ANOTHER_COPY, "ReturnResponse": "installInProgress"},
            {"InstallerReturnCode": EXIT_INSTALL_FAILED, "ReturnResponse": "contactSupport"},
            {"InstallerReturnCode": EXIT_INVALID_SWITCHES, "ReturnResponse": "invalidParameter"},
            {"InstallerReturnCode": EXIT_CANCELLED, "ReturnResponse": "cancelledByUser"},
        ],
        "UpgradeBehavior": "install",
        # The uninstall key's name: winget correlates an exe installation with
        # its Apps & Features entry by it.
        "ProductCode": settings["productCode"],
        "ElevationRequirement": "elevationRequired",
        # The entry's values as the program registers them; what the installer
        # fields above say already (its type, its product code) is not repeated.
        "AppsAndFeaturesEntries": [{"DisplayName": settings["displayName"], "Publisher": settings["publisher"],
                                    "DisplayVersion": settings["version"]}],
        "InstallationMetadata": {"DefaultInstallLocation": DEFAULT_INSTALL_FOLDER},
        "Installers": [{"Architecture": "x64", "InstallerUrl": settings["installerUrl"],
                        "InstallerSha256": settings["sha256"]}],
        "ManifestType": "installer",
        "ManifestVersion": WINGET_MANIFEST_VERSION,
    }
    locale = {
        **identity,
        "PackageLocale": WINGET_LOCALE,
        "Publisher": settings["publisher"],
        "PublisherUrl": settings["helpLink"],
        "PackageName": settings["displayName"],
        "PackageUrl": settings["helpLink"] + "/lab/",
        "License": "Proprietary",
        "ShortDescription": SHORT_DESCRIPTION,
        "ManifestType": "defaultLocale",
        "ManifestVersion": WINGET_MANIFEST_VERSION,
    }
    base = WINGET_PACKAGE_IDENTIFIER
    return {
        f"{base}.yaml": schema.format("version") + "\n".join(yaml_lines(version)) + "\n",
        f"{base}.installer.yaml": schema.format("installer") + "\n".join(yaml_lines(installer)) + "\n",
        f"{base}.locale.{WINGET_LOCALE}.yaml": schema.format("defaultLocale") + "\n".join(yaml_lines(locale)) + "\n",
    }


def intune_app(settings):
    """The body of Graph's create call for the Win32 app (POST
    deviceAppManagement/mobileApps, v1.0): win32LobApp's own properties only,
    so the call takes it as it stands. The version and the program's hash are
    not among them; they go to the Markdown sheet."""
    # Without a folder of its own the install line names none: each kiosk
    # is upgraded where the application already lives, with its data, and a
    # new one gets the folder the program proposes, where the uninstall line
    # looks. With one, both lines name it.
    folder = settings["installFolder"]
    uninstaller = f"{folder or DEFAULT_INSTALL_FOLDER}\\{settings['uninstaller']}"
    install_line = f'{PROGRAM_NAME} {SILENT_SWITCH}' + (f' /DIR="{folder}"' if folder else "")
    return {
        "@odata.type": "#microsoft.graph.win32LobApp",
        "displayName": settings["displayName"],
        "description": SHORT_DESCRIPTION,
        "publisher": settings["publisher"],
        "informationUrl": settings["helpLink"] + "/lab/",
        "fileName": INTUNE_PACKAGE_NAME,
        "setupFilePath": PROGRAM_NAME,
        "installCommandLine": install_line,
        "uninstallCommandLine": f'"{uninstaller}" /S',
        "applicableArchitectures": "x64",
        "minimumSupportedWindowsRelease": INTUNE_MINIMUM_WINDOWS_RELEASE,
        "installExperience": {"@odata.type": "microsoft.graph.win32LobAppInstallExperience",
                              "runAsAccount": "system", "deviceRestartBehavior": "suppress"},
        "returnCodes": [{"@odata.type": "microsoft.graph.win32LobAppReturnCode", "returnCode": code, "type": kind}
                        for code, kind in ((0, "success"), (EXIT_ANOTHER_COPY, "retry"),
                                           (EXIT_INSTALL_FAILED, "failed"), (EXIT_INVALID_SWITCHES, "failed"),
                                           (EXIT_ELEVATION_REQUIRED, "failed"))],
        "rules": [{
            "@odata.type": "#microsoft.graph.win32LobAppRegistryRule",
            "ruleType": "detection",
            "check32BitOn64System": False,
            "keyPath": "HKEY_LOCAL_MACHINE\\" + settings["uninstallKeyPath"],
            "valueName": "DisplayVersion",
            "operationType": "string",
            "operator": "equal",
            "comparisonValue": settings["version"],
        }],
    }


def folder_note(settings):
    """What the sheet says of the folder of the two command lines."""
    folder = settings["installFolder"]
    if folder:
        return (f"Both commands name the folder `{folder}`. To install elsewhere, change it in both: "
                "run `./pack.py --deploy DIR --install-folder \"D:\\Kiosk\\Tirvalen Lab\"` again, or edit the `/DIR` "
                "value of the install command and the path of the uninstall command alike.\n\n")
    return ("The install command names no folder: a kiosk that has the application is upgraded in the folder "
            f"it has, with its data, and a new kiosk gets `{DEFAULT_INSTALL_FOLDER}`, the folder the uninstall "
            "command names. To install elsewhere, change both: run `./pack.py --deploy DIR --install-folder "
            "\"D:\\Kiosk\\Tirvalen Lab\"` again, or add `/DIR=\"…\"` to the install command and change the path "
            "of the uninstall command alike.\n\n")


def intune_sheet(app, settings):
    """The same app as the sheet an administrator types into the Intune portal,
    with the version and the SHA-256 of the program packed."""
    rule = app["rules"][0]
    codes = "\n".join(f"| {code['returnCode']} | {code['type']} |" for code in app["returnCodes"])
    return (f"# {app['displayName']} {settings['version']}: Intune Win32 app\n\n"
            f"Package `{app['fileName']}` (beside this sheet), setup file `{app['setupFilePath']}`, "
            f"SHA-256 `{settings['sha256']}`. The package holds the key that decrypts the program: "
            "keep it, and intune-content-commit.json, as safe as the program itself.\n\n"
            "## App information\n\n"
            f"- Name: {app['displayName']}\n"
            f"- Description: {app['description']}\n"
            f"- Publisher: {app['publisher']}\n"
            f"- App version: {settings['version']}\n"
            f"- Information URL: {app['informationUrl']}\n\n"
            "## Program\n\n"
            f"- Install command: `{app['installCommandLine']}`\n"
            f"- Uninstall command: `{app['uninstallCommandLine']}`\n"
            "- Install behavior: System\n"
            "- Device restart behavior: No specific action\n\n"
            + folder_note(settings) +
            "## Return codes\n\n| Code | Type |\n| --- | --- |\n" + codes + "\n\n"
            "## Requirements\n\n"
            "- Operating system architecture: 64-bit (x64)\n"
            f"- Minimum operating system: Windows 10 {app['minimumSupportedWindowsRelease']}\n\n"
            "## Detection rule\n\n"
            "- Rule type: Registry\n"
            f"- Key path: `{rule['keyPath']}`\n"
            f"- Value name: `{rule['valueName']}`\n"
            "- Detection method: String comparison\n"
            f"- Operator: Equals; value: `{rule['comparisonValue']}`\n"
            "- Associated with a 32-bit app on 64-bit clients: No (the program writes the 64-bit view)\n\n"
            "## Log\n\n"
            "Without /LOG the log is TirvalenLab-Setup.log in the temporary folder of the account that runs the "
            "program: for SYSTEM, C:\\Windows\\SystemTemp (C:\\Windows\\Temp on Windows without GetTempPath2).\n")


# ---------------------------------------------------------------- Intune package

# The layout of a Win32 app package as Intune takes it, written here from its
# public descriptions (Graph's fileEncryptionInfo resource and the open
# implementations that agree with the packages Microsoft's tool makes):
#  - the content: a zip (deflate) of the setup folder, here the program alone;
#  - IntunePackage.intunewin: that zip encrypted with AES-256-CBC (PKCS#7
#    padding) under a fresh key and IV, prefixed with IV and, before it, the
#    HMAC-SHA256 under a second fresh key of IV || ciphertext: Mac || IV || ciphertext;
#  - Detection.xml: the names, the content's length and SHA-256 and the keys;
#  - the package: a zip of the two, stored, the encrypted file first.
# The crypto is Python's cryptography (Debian python3-cryptography).
INTUNE_CONTENT_NAME = "IntunePackage.intunewin"
INTUNE_CONTENT_ENTRY = "IntuneWinPackage/Contents/" + INTUNE_CONTENT_NAME
INTUNE_DETECTION_ENTRY = "IntuneWinPackage/Metadata/Detection.xml"
INTUNE_PROFILE = "ProfileVersion1"
INTUNE_DIGEST_ALGORITHM = "SHA256"
AES_KEY_BYTES, MAC_KEY_BYTES, IV_BYTES = 32, 32, 16
INTUNE_CONTENT_FILE_BODY = "intune-content-file.json"
INTUNE_COMMIT_BODY = "intune-content-commit.json"


@dataclasses.dataclass
class IntuneSecrets:
    """The package's keys and IV. Fresh from the system's random source for
    every package; a test may pass fixed ones to make_intune_package."""
    encryption_key: bytes = dataclasses.field(repr=False)
    mac_key: bytes = dataclasses.field(repr=False)
    iv: bytes

    @classmethod
    def fresh(cls):
        return cls(os.urandom(AES_KEY_BYTES), os.urandom(MAC_KEY_BYTES), os.urandom(IV_BYTES))


@dataclasses.dataclass
class IntunePackage:
    outer: bytes                 # TirvalenLab-Setup.intunewin
    encrypted: bytes             # IntunePackage.intunewin: Mac || IV || ciphertext
    detection: str               # Detection.xml
    content_size: int            # the length of the unencrypted content zip
    encryption_info: dict        # Graph's fileEncryptionInfo, binary values in base64


def crypto_library():
    """cryptography's primitives, installing Debian's python3-cryptography
    (the build set) where it is missing."""
    try:
        from cryptography.hazmat.primitives import hashes, hmac, padding  # noqa: F401
    except ImportError:
        install_missing((("/usr/lib/python3/dist-packages/cryptography/__init__.py", "python3-cryptography"),))
        importlib.invalidate_caches()
        try:
            from cryptography.hazmat.primitives import hashes, hmac, padding  # noqa: F401
        except ImportError:
            raise PackError("the Intune package needs Python's cryptography: sudo apt-get install "
                            "python3-cryptography (for the python3 that runs pack.py)") from None
    from cryptography.hazmat.primitives import hashes, hmac, padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    return hashes, hmac, padding, Cipher, algorithms, modes


def intune_content_zip(program):
    """The content: a zip holding the program under its name, deflated, made
    the same way every time (the payload's fixed time and attributes)."""
    with open(program, "rb") as file:
        data = file.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compresslevel=9) as archive:
        archive.writestr(entry_info(PROGRAM_NAME, len(data), zip_time()), data)
    return buffer.getvalue()


def encrypt_intune_content(content, secrets):
    """Mac || IV || ciphertext of `content`, and the Mac."""
    hashes, hmac, padding, Cipher, algorithms, modes = crypto_library()
    padder = padding.PKCS7(algorithms.AES.block_size).padder()
    padded = padder.update(content) + padder.finalize()
    encryptor = Cipher(algorithms.AES(secrets.encryption_key), modes.CBC(secrets.iv)).encryptor()
    ciphertext = encryptor.update(padded) + encryptor.finalize()
    signer = hmac.HMAC(secrets.mac_key, hashes.SHA256())
    signer.update(secrets.iv + ciphertext)
    mac = signer.finalize()
    return mac + secrets.iv + ciphertext, mac


def detection_xml(setup_file, content_size, info):
    """Detection.xml, its elements in the order Microsoft's tool writes them."""
    root = ElementTree.Element("ApplicationInfo", {
        "xmlns:xsd": "http://www.w3.org/2001/XMLSchema", "xmlns:xsi": "http://www.w3.org/2001/XMLSchema-instance"})
    for name, value in (("Name", setup_file), ("UnencryptedContentSize", str(content_size)),
                        ("FileName", INTUNE_CONTENT_NAME), ("SetupFile", setup_file)):
        ElementTree.SubElement(root, name).text = value
    encryption = ElementTree.SubElement(root, "EncryptionInfo")
    for name, key in (("EncryptionKey", "encryptionKey"), ("MacKey", "macKey"),
                      ("InitializationVector", "initializationVector"), ("Mac", "mac"),
                      ("ProfileIdentifier", "profileIdentifier"), ("FileDigest", "fileDigest"),
                      ("FileDigestAlgorithm", "fileDigestAlgorithm")):
        ElementTree.SubElement(encryption, name).text = info[key]
    ElementTree.indent(root, "  ")
    return '<?xml version="1.0" encoding="utf-8"?>\n' + ElementTree.tostring(root, encoding="unicode") + "\n"


def make_intune_package(program, secrets=None):
    """The Intune package of `program`, with fresh keys unless `secrets` is given."""
    secrets = secrets or IntuneSecrets.fresh()
    if (len(secrets.encryption_key), len(secrets.mac_key), len(secrets.iv)) != (AES_KEY_BYTES, MAC_KEY_BYTES, IV_BYTES):
        raise PackError("the Intune package takes a 32-byte key, a 32-byte MAC key and a 16-byte IV")
    content = intune_content_zip(program)
    encrypted, mac = encrypt_intune_content(content, secrets)
    b64 = lambda data: base64.b64encode(data).decode("ascii")  # noqa: E731
    info = {"encryptionKey": b64(secrets.encryption_key), "macKey": b64(secrets.mac_key),
            "initializationVector": b64(secrets.iv), "mac": b64(mac), "profileIdentifier": INTUNE_PROFILE,
            "fileDigest": b64(hashlib.sha256(content).digest()), "fileDigestAlgorithm": INTUNE_DIGEST_ALGORITHM}
    detection = detection_xml(PROGRAM_NAME, len(content), info)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in ((INTUNE_CONTENT_ENTRY, encrypted), (INTUNE_DETECTION_ENTRY, detection.encode("utf-8"))):
            entry = zipfile.ZipInfo(name, date_time=zip_time())
            entry.compress_type = zipfile.ZIP_STORED
            entry.external_attr = FILE_MODE << 16
            archive.writestr(entry, data)
    return IntunePackage(buffer.getvalue(), encrypted, detection, len(content), info)


def intune_graph_bodies(package):
    """{file name: JSON text} of the two Graph calls of the content: the
    mobileAppContentFile to create, and the commit with fileEncryptionInfo."""
    content_file = {"@odata.type": "#microsoft.graph.mobileAppContentFile", "name": INTUNE_CONTENT_NAME,
                    "size": package.content_size, "sizeEncrypted": len(package.encrypted), "isDependency": False}
    commit = {"fileEncryptionInfo": {"@odata.type": "#microsoft.graph.fileEncryptionInfo", **package.encryption_info}}
    return {INTUNE_CONTENT_FILE_BODY: json.dumps(content_file, indent=2) + "\n",
            INTUNE_COMMIT_BODY: json.dumps(commit, indent=2) + "\n"}


def write_file_whole(path, data):
    """Writes `data` to `path` through a temporary file beside it: the path
    holds the old file or the new one, never half of one."""
    handle, temporary = tempfile.mkstemp(prefix=".pack-", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        raise


def write_deployment(folder, program, version, help_link, installer_url=None, install_folder=None,
                     intune_secrets=None):
    """Writes the winget manifest set, the Intune sheet, the Intune package and
    its Graph bodies for `program` to `folder`; returns the names of the files
    written. `intune_secrets` (tests only) fixes the package's keys and IV."""
    with open(program, "rb") as file:
        sha256 = hashlib.sha256(file.read()).hexdigest().upper()
    product = product_constants()
    settings = {
        "installFolder": install_folder,
        "productCode": product["uninstallKeyPath"].rsplit("\\", 1)[-1],
        "version": version,
        "helpLink": help_link,
        "sha256": sha256,
        "installerUrl": installer_url or f"{help_link}/downloads/TirvalenLab-Setup-{version}.exe",
        "displayName": product["displayName"],
        "publisher": product["publisher"],
        "uninstallKeyPath": product["uninstallKeyPath"],
        "uninstaller": product["uninstaller"],
    }
    files = winget_manifests(settings)
    app = intune_app(settings)
    files["intune-win32-app.json"] = json.dumps(app, ensure_ascii=False, indent=2) + "\n"
    files["intune-win32-app.md"] = intune_sheet(app, settings)
    package = make_intune_package(program, intune_secrets)
    files.update(intune_graph_bodies(package))
    os.makedirs(folder, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as file:
            file.write(content)
    write_file_whole(os.path.join(folder, INTUNE_PACKAGE_NAME), package.outer)
    return sorted(list(files) + [INTUNE_PACKAGE_NAME])


def deploy(args, build_dir=None):
    """--deploy: the descriptors of the program at --output, with the version
    and help link of the build that made it."""
    if args.deploy is None:
        return
    settings_dir = build_dir if build_dir is not None else os.path.abspath(args.build_dir)
    version = build_setting(settings_dir, "TIRVALEN_VERSION")
    help_link = args.help_link or build_setting(settings_dir, "TIRVALEN_HELP_LINK")
    names = write_deployment(args.deploy, args.output, version, help_link, args.installer_url, args.install_folder)
    print(f"Deployment descriptors: {os.path.abspath(args.deploy)} ({', '.join(names)})")


# ---------------------------------------------------------------- output

def build_default(variable):
    """The default value that CMakeLists.txt gives a build setting."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as file:
        found = re.search(r'^set\(' + variable + r' "([^"]*)" CACHE', file.read(), re.MULTILINE)
    if not found:
        raise PackError(f"CMakeLists.txt sets no default {variable}")
    return found.group(1)


def report(program, signer=None):
    with open(program, "rb") as file:
        data = file.read()
    print(f"Setup program: {program}")
    print(f"Size: {len(data)} bytes")
    print(f"SHA-256: {hashlib.sha256(data).hexdigest()}")
    if signer is not None:
        print(f"Signer: {signer}")


def pack(args):
    check_settings(args)
    signing = signing_from_args(args)
    if args.sign_only is not None:
        sign_only(args.sign_only, args.output, signing)
        deploy(args)
        return
    if args.app_folder is not None:
        check_app_folder(args.app_folder)
    if args.zip_only:
        count = write_zip(args.app_folder, args.zip)
        print(f"Payload: {args.zip} ({count} entries)")
        return
    ensure_tools(signing)
    build_dir = os.path.abspath(args.build_dir)
    configure(build_dir, args, args.zip)
    app_folder = args.app_folder
    if app_folder is None:
        build(build_dir, "demo_app")
        app_folder = os.path.join(build_dir, DEMO_APP_IN_BUILD)
        check_app_folder(app_folder)
    payload_folder, summary = app_folder, None
    if signing is not None and not args.no_sign_payload:
        # Signed on a copy: the application folder (a source tree, perhaps) stays as it is.
        payload_folder = os.path.join(build_dir, PAYLOAD_STAGING)
        summary = payload_signing_summary(*sign_payload_programs(app_folder, payload_folder, signing))
    count = write_zip(payload_folder, args.zip)
    print(f"Payload: {args.zip} ({count} entries, from {app_folder})", flush=True)
    if summary is not None:
        print(summary, flush=True)
    build(build_dir, "TirvalenLab-Setup")
    program = os.path.join(build_dir, PROGRAM_IN_BUILD)
    if signing is None:
        shutil.copyfile(program, args.output)
        report(os.path.abspath(args.output))
    else:
        signer = sign_program(signing, program, args.output)
        report(os.path.abspath(args.output), signer)
    deploy(args, build_dir)


def sign_only(program, output, signing):
    """--sign-only: signs a program built before (by pack.py or the build) into `output`."""
    if signing is None:
        raise PackError("--sign-only needs --sign-pkcs12 or --sign-pkcs11-module")
    if not os.path.isfile(program):
        raise PackError(f"--sign-only {program}: no such file")
    ensure_tools(signing, build=False)
    signer = sign_program(signing, program, output)
    report(os.path.abspath(output), signer)


def main(argv):
    try:
        pack(parse_args(argv))
    except PackError as error:
        print(f"pack.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
