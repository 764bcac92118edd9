"""Tests of pack.py's signing with osslsigncode: a .pfx and a key in a
SoftHSM2 token, verification against the chain, a changed payload byte, the
same bytes from the same inputs, an RFC 3161 time stamp, failures that leave
the output path alone, and the signed program's start-up under Wine.

Every key and certificate is made here (a throwaway CA and a code-signing
certificate, RSA so that signatures are deterministic; time-stamping keys for
a time-stamp server on this machine that answers through `openssl ts`). The
setup program is built once per run, by one unsigned run of pack.py; the
cases sign copies of it through `pack.py --sign-only`, and one signed run of
pack.py reuses the same build folder (nothing is compiled again).

Run from ctest (payload_sign_tests in the native build) or by hand:
    cd payload && python3 -m unittest -v sign_test
SIGN_TEST_WORK names the folder for the build (kept between runs, so a later
run builds only what changed) and the run's files (default: a temporary folder).
"""

import functools
import hashlib
import http.server
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PACK = os.path.join(ROOT, "pack.py")
WINE_RUN = os.path.join(ROOT, "cmake", "wine-run.sh")
ERROR_BOX_UNDER_WINE = os.path.join(ROOT, "startup", "testdata", "error_box_under_wine.py")
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "startup", "testdata"))
import check_image  # noqa: E402  (the image reader of the setup program's tests)
import pack  # noqa: E402

SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so"
SIGNER = "/C=GR/O=Tirvalen Lab Test/CN=Tirvalen Lab Test Code Signing"
VENDOR = "/O=Another Publisher/CN=Another Publisher Code Signing"  # the signer of a library that comes signed
PFX_PASSWORD = "pfx-pass-7319!"
TOKEN_PIN = "40721963"
TOKEN_LABEL = "tirvalen-test"
KEY_URI = f"pkcs11:token={TOKEN_LABEL};object=code-signing;type=private"
PASSWORD_VARIABLE = "TIRVALEN_TEST_SIGNING_SECRET"
PACKAGE_MISSING = "Λείπει το πακέτο εγκατάστασης. Χρησιμοποίησε το TirvalenLab-Setup.exe που φτιάχνει το pack.py."
EXTENSIONS = """[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[time_stamping]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""
TIME_STAMP_CONFIG = """[tsa_config]
serial = {serial}
default_policy = 1.2.3.4.1
digests = sha256
signer_digest = sha256
ess_cert_id_alg = sha256
accuracy = secs:1
"""

work = None  # set by setUpModule
run_folder = None
material = None


def setUpModule():
    global work, run_folder, material
    work = os.environ.get("SIGN_TEST_WORK")
    if not work:
        work = tempfile.mkdtemp(prefix="sign-test-")
        unittest.addModuleCleanup(shutil.rmtree, work)
    run_folder = os.path.join(work, "run")
    shutil.rmtree(run_folder, ignore_errors=True)
    os.makedirs(run_folder)
    material = Material(os.path.join(run_folder, "material"))


def run(command, env=None, check=True):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{command[0]} failed: {result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result


class Material:
    """A CA, a code-signing certificate it issued with its key, the same key
    and certificate in a .pfx and in a SoftHSM2 token, a second CA that the
    first does not know, and two time-stamping keys: one certified by each CA."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.path = path = functools.partial(os.path.join, folder)
        self.serials = itertools.count(1)
        self.ca, self.other_ca, self.certificate, self.pfx = path("ca.crt"), path("other-ca.crt"), \
            path("leaf.crt"), path("leaf.pfx")
        for name, subject in (("ca", "/CN=Tirvalen Test Root CA"), ("other-ca", "/CN=Another Test Root CA")):
            run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"),
                 "-out", path(name + ".crt"), "-subj", subject, "-days", "3650",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        with open(path("extensions.cnf"), "w") as file:
            file.write(EXTENSIONS)
        self.issue("leaf", SIGNER, "ca", "leaf")
        self.issue("tsa", "/CN=Tirvalen Test Time Stamps", "ca", "time_stamping")
        self.issue("other-tsa", "/CN=Unknown Time Stamps", "other-ca", "time_stamping")
        self.issue("vendor", VENDOR, "other-ca", "leaf")
        with open(path("tsa.cnf"), "w") as file:
            file.write(TIME_STAMP_CONFIG.format(serial=path("tsa-serial")))
        run(["openssl", "pkcs12", "-export", "-inkey", path("leaf.key"), "-in", self.certificate,
             "-certfile", self.ca, "-out", self.pfx, "-passout", "env:PFX_PASSWORD"],
            env=dict(os.environ, PFX_PASSWORD=PFX_PASSWORD))
        self.softhsm_conf = path("softhsm2.conf")
        os.makedirs(path("tokens"))
        with open(self.softhsm_conf, "w") as file:
            file.write(f"directories.tokendir = {path('tokens')}\nobjectstore.backend = file\nlog.level = ERROR\n")
        token_env = dict(os.environ, SOFTHSM2_CONF=self.softhsm_conf)
        run(["softhsm2-util", "--init-token", "--free", "--label", TOKEN_LABEL, "--so-pin", "12345678",
             "--pin", TOKEN_PIN], env=token_env)
        run(["softhsm2-util", "--import", path("leaf.key"), "--token", TOKEN_LABEL, "--label", "code-signing",
             "--id", "01", "--pin", TOKEN_PIN], env=token_env)

    def issue(self, name, subject, issuer, extensions):
        """<name>.key and <name>.crt: an RSA key and its certificate from `issuer`."""
        path = self.path
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"),
             "-out", path(name + ".csr"), "-subj", subject])
        run(["openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".crt"),
             "-CAkey", path(issuer + ".key"), "-set_serial", str(next(self.serials)), "-days", "3650",
             "-extfile", path("extensions.cnf"), "-extensions", extensions, "-out", path(name + ".crt")])

    def pfx_options(self):
        return ["--sign-pkcs12", self.pfx, "--sign-password-env", PASSWORD_VARIABLE]

    def token_options(self):
        return ["--sign-pkcs11-module", SOFTHSM_MODULE, "--sign-key", KEY_URI, "--sign-cert", self.certificate,
                "--sign-password-env", PASSWORD_VARIABLE]


def pack_env(**changes):
    """The environment of a pack.py run: no SOURCE_DATE_EPOCH unless given, the
    token's configuration, and `changes` (None removes a variable)."""
    env = dict(os.environ, JOBS=os.environ.get("JOBS", "2"), SOFTHSM2_CONF=material.softhsm_conf)
    env.pop("SOURCE_DATE_EPOCH", None)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_pack(*args, env=None):
    return subprocess.run([sys.executable, PACK, *args], capture_output=True, text=True, env=env or pack_env())


def read(path):
    with open(path, "rb") as file:
        return file.read()


def report_lines(path, signer=None):
    data = read(path)
    lines = f"Setup program: {path}\nSize: {len(data)} bytes\nSHA-256: {hashlib.sha256(data).hexdigest()}\n"
    return lines + (f"Signer: {signer}\n" if signer is not None else "")


@functools.cache
def unsigned_build():
    """The one build of the run: pack.py without signing, into the kept build
    folder. Returns (program, payload archive, build folder)."""
    build_dir = os.path.join(work, "build")
    program = os.path.join(run_folder, "unsigned.exe")
    archive = os.path.join(run_folder, "payload.zip")
    result = run_pack("--build-dir", build_dir, "--zip", archive, "--output", program)
    if result.returncode != 0:
        raise AssertionError("unsigned build failed: " + result.stdout[-3000:] + result.stderr[-3000:])
    # Unsigned, pack.py ends as it always has: three lines, no signer, osslsigncode never run.
    if not result.stdout.endswith(report_lines(program)) or "osslsigncode" in result.stdout:
        raise AssertionError("unsigned build printed otherwise: " + result.stdout[-1000:])
    return program, archive, build_dir


def sign_only(output, key_options, secret, epoch=None, chain=None, extra=()):
    """pack.py --sign-only of the unsigned program into `output`."""
    program = unsigned_build()[0]
    env = pack_env(**{PASSWORD_VARIABLE: secret, "SOURCE_DATE_EPOCH": epoch})
    return run_pack("--sign-only", program, "--output", output, *key_options,
                    "--sign-chain", chain or material.ca, *extra, env=env)


@functools.cache
def signed_with_pfx():
    output = os.path.join(run_folder, "signed-pfx.exe")
    result = sign_only(output, material.pfx_options(), PFX_PASSWORD)
    if result.returncode != 0:
        raise AssertionError("signing with the .pfx failed: " + result.stderr)
    return output


def verify(program, chain):
    """osslsigncode's own verdict on `program` against `chain`, outside pack.py."""
    return run(["osslsigncode", "verify", "-in", program, "-CAfile", chain, "-TSA-CAfile", chain], check=False)


def signing_time(verify_output):
    found = re.search(r"Signing time: (.*)", verify_output)
    return found.group(1).strip() if found else None


class TimeStampRequests(http.server.BaseHTTPRequestHandler):
    """RFC 3161 over HTTP: each request answered by `openssl ts -reply`, signed
    with the time-stamping key that the path names ("/tsa" or "/other-tsa")."""

    def do_POST(self):
        name = self.path.strip("/")
        query = os.path.join(run_folder, f"time-stamp-query-{threading.get_ident()}")
        with open(query, "wb") as file:
            file.write(self.rfile.read(int(self.headers["Content-Length"])))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", material.path("tsa.cnf"),
                                "-section", "tsa_config", "-queryfile", query,
                                "-signer", material.path(name + ".crt"), "-inkey", material.path(name + ".key")],
                               capture_output=True)
        os.unlink(query)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *_):
        pass


@functools.cache
def time_stamp_server():
    """The address of a time-stamp server on this machine, running until the tests end."""
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampRequests)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    unittest.addModuleCleanup(server.server_close)
    unittest.addModuleCleanup(server.shutdown)
    return f"http://127.0.0.1:{server.server_address[1]}"


class Refusals(unittest.TestCase):
    """Options that cannot sign: refused with one line before anything is built."""

    def test_refused_options(self):
        pfx, token = material.pfx_options(), material.token_options()
        empty_folder = tempfile.mkdtemp(prefix="no-tools-", dir=run_folder)
        app = os.path.join(run_folder, "app")
        os.makedirs(app, exist_ok=True)
        for name in ("TirvalenLab.exe", "Uninstall.exe"):
            with open(os.path.join(app, name), "wb") as file:
                file.write(b"MZ")
        some_program = material.certificate  # any existing file: nothing gets as far as reading it
        cases = [
            ("two keys", pfx + token[:6], {}, "--sign-pkcs12 and --sign-pkcs11-module exclude each other"),
            ("key URI without module and certificate", ["--sign-key", KEY_URI], {},
             "--sign-pkcs11-module and --sign-cert missing"),
            ("password variable not set", pfx, {PASSWORD_VARIABLE: None},
             f"the environment variable {PASSWORD_VARIABLE} is not set"),
            ("PIN in the key URI", token[:2] + ["--sign-key", KEY_URI + ";pin-value=" + TOKEN_PIN] + token[4:], {},
             "a PIN in the key URI would stand on the command line"),
            ("key not a pkcs11 URI", token[:2] + ["--sign-key", "code-signing"] + token[4:], {}, "use a pkcs11: URI"),
            ("missing .pfx", ["--sign-pkcs12", os.path.join(run_folder, "none.pfx")], {}, "none.pfx: no such file"),
            ("missing chain", pfx + ["--sign-chain", os.path.join(run_folder, "none.crt")], {},
             "none.crt: no such file"),
            ("chain without a key", ["--sign-chain", material.ca], {}, "--sign-chain needs a signing key"),
            ("payload switch without a key", ["--no-sign-payload"], {}, "--no-sign-payload needs a signing key"),
            ("time-stamp server without a key", ["--timestamp-url", "http://ts.example"], {},
             "--timestamp-url needs a signing key"),
            ("time-stamp server not a web address", pfx + ["--timestamp-url", "ts.example"], {}, "--timestamp-url"),
            ("sign-only without a key", ["--sign-only", some_program], {}, "--sign-only needs --sign-pkcs12"),
            ("sign-only with a build setting", ["--sign-only", some_program, "--version", "1.6"] + pfx, {},
             "--version would go into a build"),
            ("zip-only with a key", ["--zip-only", app] + pfx, {}, "--zip-only builds no program to sign"),
            ("osslsigncode missing", ["--sign-only", some_program] + pfx, {"PATH": empty_folder},
             "signing needs the Debian packages osslsigncode"),
        ]
        for name, options, changes, message in cases:
            with self.subTest(name):
                build_dir = os.path.join(run_folder, "refused-build")
                output = os.path.join(run_folder, "refused.exe")
                env = pack_env(**{PASSWORD_VARIABLE: TOKEN_PIN, **changes})
                result = run_pack("--build-dir", build_dir, "--output", output, *options, env=env)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("pack.py: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn(TOKEN_PIN, result.stdout + result.stderr)
                self.assertFalse(os.path.exists(build_dir), "nothing is configured")
                self.assertFalse(os.path.exists(output))


class SignedProgram(unittest.TestCase):
    # The whole `pack.py --sign-pkcs12 ... --no-sign-payload` (its build already made by the
    # unsigned run): the program verifies against the CA, carries SHA-256, the description, the
    # default web address and the archive's fixed time, and equals the --sign-only copy byte for
    # byte (the switch leaves the payload as the unsigned build has it). The password goes through a pipe: it is on no osslsigncode command line (as
    # recorded by a wrapper around osslsigncode), in no child's environment, in no output.
    def test_pack_with_pfx(self):
        _, archive, build_dir = unsigned_build()
        wrapper_folder = os.path.join(run_folder, "recording-bin")
        record = os.path.join(run_folder, "osslsigncode-calls.txt")
        os.makedirs(wrapper_folder, exist_ok=True)
        with open(os.path.join(wrapper_folder, "osslsigncode"), "w") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{record}"\n'
                       f'[ -z "${{{PASSWORD_VARIABLE}+set}}" ] || echo "password variable inherited" >> "{record}"\n'
                       f'exec {shutil.which("osslsigncode")} "$@"\n')
        os.chmod(os.path.join(wrapper_folder, "osslsigncode"), 0o755)

        output = os.path.join(run_folder, "packed-pfx.exe")
        env = pack_env(**{PASSWORD_VARIABLE: PFX_PASSWORD, "PATH": wrapper_folder + os.pathsep + os.environ["PATH"]})
        result = run_pack("--build-dir", build_dir, "--zip", os.path.join(run_folder, "payload-as-is.zip"),
                          "--output", output, *material.pfx_options(), "--sign-chain", material.ca,
                          "--no-sign-payload", env=env)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        self.assertTrue(result.stdout.endswith(report_lines(output, SIGNER)), result.stdout[-1000:])
        self.assertNotIn("Signed in the payload", result.stdout)
        self.assertEqual(read(os.path.join(run_folder, "payload-as-is.zip")), read(archive))

        verdict = verify(output, material.ca)
        self.assertEqual(verdict.returncode, 0, verdict.stdout + verdict.stderr)
        for expected in ("Message digest algorithm: SHA256", "Text description: Tirvalen Lab Setup",
                         "URL description: https://tirvalen.gr", "Signing time: Jan  1 00:00:00 1980 GMT",
                         "Timestamp is not available"):
            self.assertIn(expected, verdict.stdout)
        self.assertEqual(read(output), read(signed_with_pfx()))
        self.assertEqual(check_image.check(output, "1.5.11"), [])

        with open(record) as file:
            calls = file.read()
        self.assertRegex(calls, r"(?m)^sign .*-readpass /dev/fd/\d+ ")
        self.assertRegex(calls, r"(?m)^verify .*-CAfile " + re.escape(material.ca))
        self.assertNotIn("password variable inherited", calls)
        self.assertNotIn(PFX_PASSWORD, calls + result.stdout + result.stderr)

    # The key in a SoftHSM2 token, its PIN from the environment: verifies, names the signer.
    def test_sign_with_token(self):
        output = os.path.join(run_folder, "signed-token.exe")
        result = sign_only(output, material.token_options(), TOKEN_PIN)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.endswith(report_lines(output, SIGNER)), result.stdout)
        self.assertNotIn(TOKEN_PIN, result.stdout + result.stderr)
        verdict = verify(output, material.ca)
        self.assertEqual(verdict.returncode, 0, verdict.stdout + verdict.stderr)
        self.assertIn("Text description: Tirvalen Lab Setup", verdict.stdout)

    # Signing again with the same key, without a time-stamp server, gives the same
    # bytes, with either form of the key; the signing time is SOURCE_DATE_EPOCH when
    # set (another epoch, other bytes), else 1980-01-01.
    def test_same_inputs_same_bytes(self):
        for form, options, secret in (("pfx", material.pfx_options(), PFX_PASSWORD),
                                      ("token", material.token_options(), TOKEN_PIN)):
            with self.subTest(form):
                signed = {}
                for name, epoch in (("a", "1700000000"), ("b", "1700000000"), ("other", "1700000001")):
                    output = os.path.join(run_folder, f"same-{form}-{name}.exe")
                    result = sign_only(output, options, secret, epoch=epoch)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    signed[name] = read(output)
                self.assertEqual(hashlib.sha256(signed["a"]).hexdigest(), hashlib.sha256(signed["b"]).hexdigest())
                self.assertNotEqual(signed["a"], signed["other"])
                self.assertEqual(signing_time(verify(os.path.join(run_folder, f"same-{form}-a.exe"),
                                                     material.ca).stdout), "Nov 14 22:13:20 2023 GMT")
        self.assertEqual(signing_time(verify(signed_with_pfx(), material.ca).stdout), "Jan  1 00:00:00 1980 GMT")

    # One byte changed inside the payload archive of a signed program: osslsigncode and
    # pack.py's verification both refuse it; the unchanged copy passes.
    def test_changed_payload_byte_fails_verification(self):
        _, archive, _ = unsigned_build()
        data = bytearray(read(signed_with_pfx()))
        payload = read(archive)
        start = data.find(payload)
        self.assertGreater(start, 0, "the payload archive lies in the program as it is")
        self.assertEqual(pack.verify_signature(signed_with_pfx(), material.ca), SIGNER)
        data[start + len(payload) // 2] ^= 0x01
        changed = os.path.join(run_folder, "changed-payload.exe")
        with open(changed, "wb") as file:
            file.write(data)
        self.assertNotEqual(verify(changed, material.ca).returncode, 0)
        with self.assertRaisesRegex(pack.PackError, "the program's bytes do not match the digest in its signature"):
            pack.verify_signature(changed, material.ca)

    # A wrong password, a wrong PIN, a chain the signer or the time stamp does not lead to,
    # a time-stamp server that does not answer: exit 1 with one line saying why; the output
    # path keeps what it held and no half-made file stays beside it.
    def test_failures_leave_the_output_alone(self):
        pfx, token = material.pfx_options(), material.token_options()
        cases = (
            ("wrong password", pfx, "wrong-" + PFX_PASSWORD, None, (), r"signing failed: .*Wrong password"),
            ("wrong PIN", token, "1" + TOKEN_PIN, None, (), r"signing failed: .*PIN incorrect"),
            ("another CA", pfx, PFX_PASSWORD, material.other_ca, (), r"the signed program fails verification: \w"),
            # osslsigncode before 2.15 reports this one as verified itself.
            ("time stamp from another CA", pfx, PFX_PASSWORD, None,
             ("--timestamp-url", time_stamp_server() + "/other-tsa"),
             r"the signed program's time stamp fails verification: \w"),
            ("time-stamp server not answering", pfx, PFX_PASSWORD, None, ("--timestamp-url", "http://127.0.0.1:1/"),
             r"signing failed: .*http://127\.0\.0\.1:1/"),
        )
        for name, options, secret, chain, extra, message in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="failure-", dir=run_folder)
                output = os.path.join(folder, "TirvalenLab-Setup.exe")
                with open(output, "wb") as file:
                    file.write(b"the program of an earlier run")
                result = sign_only(output, options, secret, chain=chain, extra=extra)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertRegex(result.stderr, "^pack.py: " + message)
                self.assertNotIn(secret, result.stdout + result.stderr)
                self.assertEqual(read(output), b"the program of an earlier run")
                self.assertEqual(os.listdir(folder), ["TirvalenLab-Setup.exe"])

    # With a time-stamp server the signature carries its RFC 3161 time stamp (made
    # now, not at the fixed time), verified against the chain.
    def test_time_stamp(self):
        output = os.path.join(run_folder, "time-stamped.exe")
        result = sign_only(output, material.pfx_options(), PFX_PASSWORD, epoch="1700000000",
                           extra=("--timestamp-url", time_stamp_server() + "/tsa"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.endswith(report_lines(output, SIGNER)), result.stdout)
        verdict = verify(output, material.ca)
        self.assertEqual(verdict.returncode, 0, verdict.stdout + verdict.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verdict.stdout)
        self.assertNotEqual(signing_time(verdict.stdout), "Nov 14 22:13:20 2023 GMT")

    # The signed program under Wine passes its payload test and reaches the window
    # phase (as startup_demo_reaches_window checks the unsigned one), in a Wine prefix
    # of this test's own.
    def test_signed_program_starts_under_wine(self):
        result = run([sys.executable, ERROR_BOX_UNDER_WINE, "--wine-run", WINE_RUN, "--program", signed_with_pfx(),
                      "--screenshot", os.path.join(run_folder, "signed-window-phase.png"),
                      "--reject-message", PACKAGE_MISSING, "--page-file", "present"],
                     env=dict(os.environ, TIRVALEN_WINEPREFIX=os.path.join(work, "wineprefix")), check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)



def tree_bytes(folder):
    """{relative path: bytes} of every file below `folder`."""
    found = {}
    for current, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(current, name)
            found[os.path.relpath(path, folder)] = read(path)
    return found


def signer_of(program, chain):
    """The signer's subject of `program` by osslsigncode's own verification against `chain`, or None."""
    verdict = verify(program, chain)
    return pack.signer_subject(verdict.stdout) if verdict.returncode == 0 else None


class PayloadPrograms(unittest.TestCase):
    """The application's own .exe and .dll files, signed before they go into the payload."""

    def app_folder(self):
        """The demo application of the unsigned build, with a library its publisher signed
        (another CA's key), an unsigned library in upper case and a file that is no program."""
        folder = tempfile.mkdtemp(prefix="app-", dir=run_folder)
        shutil.rmtree(folder)
        shutil.copytree(os.path.join(unsigned_build()[2], "payload", "demo-app"), folder)
        os.makedirs(os.path.join(folder, "lib"))
        uninstaller = os.path.join(folder, "Uninstall.exe")
        run(["osslsigncode", "sign", "-certs", material.path("vendor.crt"), "-key", material.path("vendor.key"),
             "-h", "sha256", "-time", "1700000000", "-in", uninstaller, "-out", os.path.join(folder, "lib", "vendor.dll")])
        shutil.copyfile(uninstaller, os.path.join(folder, "lib", "helper.DLL"))
        with open(os.path.join(folder, "lib", "notes.txt"), "wb") as file:
            file.write(b"MZ but not a program\n")
        return folder

    def signing(self):
        return pack.Signing(pkcs12=material.pfx, password=PFX_PASSWORD, chain=material.ca,
                            help_link="https://tirvalen.gr")

    # Every unsigned program and library comes out signed and verified by the CA; the library
    # signed by its publisher keeps that signature byte for byte; nothing else changes, the
    # application folder least of all; and without a time stamp a second staging is the same.
    def test_unsigned_programs_are_signed_on_a_copy(self):
        folder = self.app_folder()
        before = tree_bytes(folder)
        staged = [os.path.join(run_folder, f"staging-{name}") for name in ("a", "b")]
        for staging in staged:
            signed, left = pack.sign_payload_programs(folder, staging, self.signing())
            self.assertEqual(signed, ["TirvalenLab.exe", "Uninstall.exe", "lib/helper.DLL"])
            self.assertEqual(left, ["lib/vendor.dll"])
        self.assertEqual(tree_bytes(folder), before, "the application folder is not signed in place")
        after = tree_bytes(staged[0])
        self.assertEqual(after, tree_bytes(staged[1]), "signed again without a time stamp: the same bytes")
        for name in ("TirvalenLab.exe", "Uninstall.exe", os.path.join("lib", "helper.DLL")):
            with self.subTest(name):
                self.assertFalse(pack.has_signature(os.path.join(folder, name)))
                self.assertEqual(signer_of(os.path.join(staged[0], name), material.ca), SIGNER)
        self.assertEqual(after[os.path.join("lib", "vendor.dll")], before[os.path.join("lib", "vendor.dll")])
        self.assertEqual(signer_of(os.path.join(staged[0], "lib", "vendor.dll"), material.other_ca), VENDOR)
        self.assertEqual({name: data for name, data in after.items() if not name.lower().endswith((".exe", ".dll"))},
                         {name: data for name, data in before.items() if not name.lower().endswith((".exe", ".dll"))})

    # A program that fails its verification (here: the chain is another CA's) ends pack.py's
    # signing with the file's name; a file named .dll that is no program is refused by name.
    def test_failures_name_the_file(self):
        folder = self.app_folder()
        signing = self.signing()
        signing.chain = material.other_ca
        with self.assertRaisesRegex(pack.PackError, r"TirvalenLab\.exe: the signed program fails verification"):
            pack.sign_payload_programs(folder, os.path.join(run_folder, "staging-refused"), signing)
        with open(os.path.join(folder, "lib", "broken.dll"), "wb") as file:
            file.write(b"MZ" + bytes(100))
        with self.assertRaisesRegex(pack.PackError, r"broken\.dll: not a Windows program"):
            pack.sign_payload_programs(folder, os.path.join(run_folder, "staging-broken"), self.signing())

    # The whole signed pack.py run: the demo application's two stand-ins come out of the
    # program's payload signed and verified, the summary names them, and the build's own
    # demo-app folder stays unsigned. The unsigned build's payload holds them unsigned.
    def test_pack_signs_the_demo_programs(self):
        _, unsigned_archive, build_dir = unsigned_build()
        with zipfile.ZipFile(unsigned_archive) as archive:
            for name in ("TirvalenLab.exe", "Uninstall.exe"):
                self.assertEqual(archive.read(name), read(os.path.join(build_dir, "payload", "demo-app", name)))
        archive_path = os.path.join(run_folder, "payload-signed.zip")
        output = os.path.join(run_folder, "packed-signed-payload.exe")
        result = run_pack("--build-dir", build_dir, "--zip", archive_path, "--output", output,
                          *material.pfx_options(), "--sign-chain", material.ca,
                          env=pack_env(**{PASSWORD_VARIABLE: PFX_PASSWORD}))
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        self.assertIn("Signed in the payload: TirvalenLab.exe, Uninstall.exe\n"
                      "Left as they were (signed already): nothing\n", result.stdout)
        self.assertTrue(result.stdout.endswith(report_lines(output, SIGNER)), result.stdout[-1000:])
        self.assertIn(read(archive_path), read(output))
        extracted = os.path.join(run_folder, "extracted")
        with zipfile.ZipFile(archive_path) as archive:
            archive.extractall(extracted, ["TirvalenLab.exe", "Uninstall.exe"])
        for name in ("TirvalenLab.exe", "Uninstall.exe"):
            with self.subTest(name):
                self.assertEqual(signer_of(os.path.join(extracted, name), material.ca), SIGNER)
                self.assertFalse(pack.has_signature(os.path.join(build_dir, "payload", "demo-app", name)))


if __name__ == "__main__":
    unittest.main()
