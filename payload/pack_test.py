"""Tests of pack.py: what it refuses, the form of the archive it makes, and
two builds of the setup program from the same inputs, byte for byte.

Run from ctest (payload_pack_tests in the native build) or by hand:
    cd payload && python3 -m unittest -v pack_test
PACK_TEST_WORK names the folder for the two builds (default: a temporary folder).
"""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PACK = os.path.join(ROOT, "pack.py")
# What a copy of the source tree leaves out: history, build output, page-test packages.
NOT_SOURCES = shutil.ignore_patterns(".git", "build", "node_modules", "__pycache__", "payload.zip",
                                     "TirvalenLab-Setup.exe")
sys.path.insert(0, os.path.join(ROOT, "startup", "testdata"))
sys.path.insert(0, os.path.join(HERE, "testdata"))
import check_image  # noqa: E402  (the image reader of the setup program's tests)
import intunewin_reader  # noqa: E402  (the Intune package read with openssl, zipfile and minidom)
sys.path.insert(0, ROOT)
import pack  # noqa: E402  (its descriptor writer, called without a build)
import yaml  # noqa: E402  (python3-yaml: reads the manifests as winget does)


def run_pack(*args, env=None):
    return subprocess.run([sys.executable, PACK, *args], capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})))


def make_tree(root, files, folders=()):
    """Files {relative path: bytes} and empty folders below `root`."""
    for relative, data in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
    for relative in folders:
        os.makedirs(os.path.join(root, relative), exist_ok=True)


class Refusals(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pack-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.zip = os.path.join(self.work, "payload.zip")

    # An APP_FOLDER that does not exist: exit code 1, a message naming it, no archive.
    def test_missing_folder(self):
        missing = os.path.join(self.work, "δεν-υπάρχει")
        result = run_pack("--zip-only", "--zip", self.zip, missing)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"APP_FOLDER {missing}: no such folder", result.stderr)
        self.assertFalse(os.path.exists(self.zip))

    # A folder without one or both programs at its top level: refused, naming what is missing.
    def test_folder_without_the_two_programs(self):
        cases = {
            "none": ({"app/index.php": b"<?php"}, "TirvalenLab.exe and Uninstall.exe missing"),
            "no uninstaller": ({"TirvalenLab.exe": b"MZ"}, "Uninstall.exe missing"),
            "no main program": ({"Uninstall.exe": b"MZ"}, "TirvalenLab.exe missing"),
            "only below the top": ({"bin/TirvalenLab.exe": b"MZ", "bin/Uninstall.exe": b"MZ"},
                                   "TirvalenLab.exe and Uninstall.exe missing"),
            "case differs": ({"tirvalenlab.exe": b"MZ", "Uninstall.exe": b"MZ"}, "TirvalenLab.exe missing"),
        }
        for name, (files, message) in cases.items():
            with self.subTest(name):
                folder = os.path.join(self.work, name)
                make_tree(folder, files)
                for mode in (["--zip-only", "--zip", self.zip], ["--build-dir", os.path.join(self.work, "b")]):
                    result = run_pack(*mode, folder)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(self.zip))
                    self.assertFalse(os.path.exists(os.path.join(self.work, "b")), "nothing is configured")

    # A link to a folder inside APP_FOLDER (here one that leads back to the top): refused, not walked for ever.
    def test_link_to_a_folder(self):
        folder = os.path.join(self.work, "app")
        make_tree(folder, {"TirvalenLab.exe": b"MZ", "Uninstall.exe": b"MZ", "php/php.ini": b""})
        os.symlink("..", os.path.join(folder, "php", "loop"))
        result = run_pack("--zip-only", "--zip", self.zip, folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(os.path.join(folder, "php", "loop") + ": a link to a folder", result.stderr)
        self.assertFalse(os.path.exists(self.zip))

    # Settings that cannot go into the program as they are: refused before anything is built.
    def test_bad_settings(self):
        folder = os.path.join(self.work, "app")
        make_tree(folder, {"TirvalenLab.exe": b"MZ", "Uninstall.exe": b"MZ"})
        for option, value in (("--version", '1.5"; x'), ("--version", "v1"), ("--telephone", "210 000"),
                              ("--help-link", "https://tirvalen.gr/path"), ("--help-link", "tirvalen.gr")):
            with self.subTest(option=option, value=value):
                result = run_pack(option, value, "--zip-only", "--zip", self.zip, folder)
                self.assertEqual(result.returncode, 1)
                self.assertIn(option, result.stderr)
                self.assertFalse(os.path.exists(self.zip))


class ArchiveForm(unittest.TestCase):
    FILES = {
        "TirvalenLab.exe": b"MZ main",
        "Uninstall.exe": b"MZ uninstall",
        "ΔΙΑΒΑΣΕ ΜΕ.txt": "Καλώς ήρθατε\n".encode(),
        "app/Φωτογραφίες/εξώφυλλο.jpg": bytes(range(256)) * 40,
        "app/data/.htaccess": b"Require all denied\n",
        "app/data/.gitignore": b"*\n",
        "app/data/orders/.gitkeep": b"",
        "app/data/uploads/.gitkeep": b"",
        "php/php.ini": b"memory_limit = 256M\n",
        "Zeta.txt": b"upper case sorts before lower case\n",
    }
    EMPTY_FOLDERS = ("runtime", "app/κενός φάκελος", "app/data/hotfolder/άδειος")

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pack-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.folder = os.path.join(self.work, "εφαρμογή")
        make_tree(self.folder, self.FILES, self.EMPTY_FOLDERS)

    def pack(self, zip_name, epoch="1700000000"):
        destination = os.path.join(self.work, zip_name)
        result = run_pack("--zip-only", "--zip", destination, self.folder, env={"SOURCE_DATE_EPOCH": epoch})
        self.assertEqual(result.returncode, 0, result.stderr)
        return destination

    # Greek names and empty folders: every file with its bytes, a folder entry only for
    # empty folders, names sorted by their UTF-8 bytes and marked UTF-8, forward slashes.
    def test_names_folders_and_contents(self):
        with zipfile.ZipFile(self.pack("payload.zip")) as archive:
            infos = archive.infolist()
            names = [info.filename for info in infos]
            expected_names = sorted(list(self.FILES) + [folder + "/" for folder in self.EMPTY_FOLDERS],
                                    key=lambda name: name.encode())
            self.assertEqual(names, expected_names)
            for info in infos:
                with self.subTest(info.filename):
                    self.assertNotIn("\\", info.filename)
                    self.assertEqual(info.create_system, 3, "made on Unix")
                    self.assertEqual(info.date_time, (2023, 11, 14, 22, 13, 20), "SOURCE_DATE_EPOCH, UTC")
                    has_greek = not info.filename.isascii()
                    self.assertEqual(bool(info.flag_bits & 0x800), has_greek, "UTF-8 flag")
                    if info.is_dir():
                        self.assertTrue(stat.S_ISDIR(info.external_attr >> 16))
                        self.assertTrue(info.external_attr & 0x10, "MS-DOS folder attribute")
                    else:
                        self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                        self.assertTrue(stat.S_ISREG(info.external_attr >> 16))
                        self.assertEqual(archive.read(info), self.FILES[info.filename])
            self.assertIsNone(archive.testzip())

    # The same tree packed again, with other file times and another creation order: the same bytes.
    # Without SOURCE_DATE_EPOCH every entry carries 1980-01-01 00:00.
    def test_same_tree_same_bytes(self):
        first = self.pack("first.zip")
        for current, _, files in os.walk(self.folder):
            for name in files:
                os.utime(os.path.join(current, name), (1_600_000_000, 1_600_000_000))
        shutil.move(self.folder, self.folder + "-moved")
        make_tree(self.folder, dict(reversed(list(self.FILES.items()))), reversed(self.EMPTY_FOLDERS))
        second = self.pack("second.zip")
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())
        with zipfile.ZipFile(self.pack("no-epoch.zip", epoch="")) as archive:
            self.assertEqual({info.date_time for info in archive.infolist()}, {(1980, 1, 1, 0, 0, 0)})


class DeploymentRefusals(unittest.TestCase):
    # Deployment options that cannot be served are refused before anything is built.
    def test_refusals(self):
        work = tempfile.mkdtemp(prefix="pack-test-")
        self.addCleanup(shutil.rmtree, work)
        cases = {
            "url without --deploy": (["--installer-url", "https://example.gr/s.exe"], "it needs --deploy DIR"),
            "url not https": (["--deploy", work, "--installer-url", "http://example.gr/s.exe"],
                              "use an https:// address"),
            "nothing to describe": (["--deploy", work, "--zip-only", "--zip", os.path.join(work, "p.zip"), work],
                                    "--deploy needs one"),
            "folder without --deploy": (["--install-folder", "D:\\Kiosk"], "it needs --deploy DIR"),
        }
        for folder in ("Kiosk\\Lab", "D:\\Kiosk\\", 'D:\\Ki"osk', "D:/Kiosk", "\\\\server\\share\\Lab", "D:\\a|b"):
            cases[f"install folder {folder}"] = (["--deploy", work, "--install-folder", folder],
                                                 "use a full path on a drive")
        for name, (args, message) in cases.items():
            with self.subTest(name):
                result = run_pack(*args)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertEqual(os.listdir(work), [])


class Deployment(unittest.TestCase):
    """The winget manifest set, the Intune sheet and package, written for a
    stand-in program. No copy of winget's published schemas comes with Debian
    or npm: testdata/winget-manifest-schema.json carries their field names,
    required fields and enumerations per schema version, and each manifest is
    checked against the version it declares."""

    with open(os.path.join(HERE, "testdata", "winget-manifest-schema.json"), encoding="utf-8") as file:
        SCHEMAS = json.load(file)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pack-deploy-")
        self.addCleanup(shutil.rmtree, self.work)
        self.program = os.path.join(self.work, "TirvalenLab-Setup.exe")
        with open(self.program, "wb") as file:
            file.write(b"MZ a stand-in program \x00\xff")
        self.out = os.path.join(self.work, "deploy")
        pack.write_deployment(self.out, self.program, "1.6.2-rc1", "https://example.gr",
                              install_folder="D:\\Κιόσκ\\Tirvalen Lab")
        self.manifests = {}
        for name in os.listdir(self.out):
            if name.endswith(".yaml"):
                with open(os.path.join(self.out, name), encoding="utf-8") as file:
                    document = yaml.safe_load(file)
                self.manifests[document["ManifestType"]] = (name, document)

    def check_against_schema(self, where, document, schema, enums):
        """Every key of `document` is a field of `schema`, every required one is there,
        and the values of enumerated fields are among their values; nested objects too."""
        self.assertLessEqual(set(document), set(schema["properties"]), where)
        self.assertLessEqual(set(schema["required"]), set(document), where)
        for key, value in document.items():
            values = value if isinstance(value, list) else [value]
            if key in enums:
                self.assertLessEqual(set(values), set(enums[key]), f"{where}.{key}")
            for item in values:
                if isinstance(item, dict):
                    self.assertIn(key, schema.get("objects", self.objects), f"{where}.{key}: no object of the schema")
                    self.check_against_schema(f"{where}.{key}", item, self.objects[key], enums)

    # One file per manifest type, named as winget-pkgs names them, each at today's schema version and
    # valid against the fields of the version it declares (in the document and in its schema comment).
    def test_manifest_set(self):
        self.assertEqual(set(self.manifests), {"version", "installer", "defaultLocale"})
        for kind, (name, document) in self.manifests.items():
            with self.subTest(kind):
                version = document["ManifestVersion"]
                self.assertEqual(version, "1.12.0")
                self.assertIn(version, self.SCHEMAS, "a schema version whose fields the test does not know")
                schema = self.SCHEMAS[version][kind]
                self.objects = schema.get("objects", {})
                self.check_against_schema(kind, document, schema, schema.get("enums", {}))
                with open(os.path.join(self.out, name), encoding="utf-8") as file:
                    self.assertEqual(file.readline(), "# yaml-language-server: $schema=https://aka.ms/winget-manifest."
                                                      f"{kind}.{version}.schema.json\n")
                self.assertEqual(document["PackageIdentifier"], "Tirvalen.TirvalenLab")
                self.assertRegex(document["PackageIdentifier"], r"^[^.\s]{1,32}(\.[^.\s]{1,32}){1,7}$")
                self.assertEqual(document["PackageVersion"], "1.6.2-rc1")
                suffix = {"version": "", "installer": ".installer", "defaultLocale": ".locale.el-GR"}[kind]
                self.assertEqual(name, f"Tirvalen.TirvalenLab{suffix}.yaml")
        self.assertEqual(self.manifests["version"][1]["DefaultLocale"], self.manifests["defaultLocale"][1]["PackageLocale"])

    # A field the declared schema does not have is caught (the check above is not blind).
    def test_schema_check_catches_an_unknown_field(self):
        schema = self.SCHEMAS["1.12.0"]["installer"]
        self.objects = schema["objects"]
        document = dict(self.manifests["installer"][1])
        document["AppsAndFeaturesEntries"] = [{"DisplayName": "x", "InstallLocation": "C:\\x"}]
        with self.assertRaises(AssertionError):
            self.check_against_schema("installer", document, schema, schema["enums"])

    # The installer: the program's hash, the unattended switches with winget's tokens, the exit codes
    # winget should understand, elevation, and the uninstall entry as the program writes it.
    def test_installer_manifest(self):
        installer = self.manifests["installer"][1]
        with open(self.program, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        self.assertEqual(installer["Installers"], [{
            "Architecture": "x64", "InstallerSha256": digest.upper(),
            "InstallerUrl": "https://example.gr/downloads/TirvalenLab-Setup-1.6.2-rc1.exe"}])
        self.assertEqual(installer["InstallerType"], "exe")
        self.assertEqual(installer["InstallerSwitches"], {
            "Silent": "/VERYSILENT", "SilentWithProgress": "/VERYSILENT",
            "InstallLocation": '/DIR="<INSTALLPATH>"', "Log": '/LOG="<LOGPATH>"'})
        codes = {entry["InstallerReturnCode"]: entry["ReturnResponse"] for entry in installer["ExpectedReturnCodes"]}
        self.assertEqual(codes, {1618: "installInProgress", 1603: "contactSupport", 87: "invalidParameter",
                                 1602: "cancelledByUser"})
        self.assertEqual(installer["ElevationRequirement"], "elevationRequired")
        self.assertEqual(installer["Scope"], "machine")
        self.assertIn("interactive", installer["InstallModes"])
        # The uninstall key's name, by which winget finds the Apps & Features entry of an exe installation.
        self.assertEqual(installer["ProductCode"], "TirvalenLab")
        # The uninstall entry's values as system/uninstall_registration.cpp writes them; nothing that
        # repeats the installer's own fields (its type, its product code).
        self.assertEqual(installer["AppsAndFeaturesEntries"], [{
            "DisplayName": "Tirvalen Lab", "Publisher": "Tirvalen", "DisplayVersion": "1.6.2-rc1"}])

    # Graph v1.0's win32LobApp, as "win32LobApp resource type" lists its properties
    # (https://learn.microsoft.com/graph/api/resources/intune-apps-win32lobapp), and the nested
    # types as its JSON representation shows them. The create call (POST
    # deviceAppManagement/mobileApps) refuses a property the type does not have.
    WIN32_LOB_APP = {
        "@odata.type", "id", "displayName", "description", "publisher", "largeIcon", "createdDateTime",
        "lastModifiedDateTime", "isFeatured", "privacyInformationUrl", "informationUrl", "owner", "developer",
        "notes", "publishingState", "committedContentVersion", "fileName", "size", "installCommandLine",
        "uninstallCommandLine", "applicableArchitectures", "minimumFreeDiskSpaceInMB", "minimumMemoryInMB",
        "minimumNumberOfProcessors", "minimumCpuSpeedInMHz", "rules", "installExperience", "returnCodes",
        "msiInformation", "setupFilePath", "minimumSupportedWindowsRelease"}
    REGISTRY_RULE = {"@odata.type", "ruleType", "check32BitOn64System", "keyPath", "valueName", "operationType",
                     "operator", "comparisonValue"}
    INSTALL_EXPERIENCE = {"@odata.type", "runAsAccount", "deviceRestartBehavior"}
    RETURN_CODE = {"@odata.type", "returnCode", "type"}
    # Set by the service, never sent.
    SERVICE_SET = {"id", "createdDateTime", "lastModifiedDateTime", "committedContentVersion", "size",
                   "publishingState"}
    # What the portal asks for before it adds a Win32 app ("Add and assign Win32 apps to Intune",
    # https://learn.microsoft.com/mem/intune/apps/apps-win32-add): name, description, publisher,
    # the package, both command lines, install behavior, architecture, minimum OS, a detection
    # rule; with the type that tells Graph which kind of mobileApp the body is.
    INTUNE_REQUIRED = {"@odata.type", "displayName", "description", "publisher", "fileName", "setupFilePath",
                "installCommandLine", "uninstallCommandLine", "installExperience", "applicableArchitectures",
                "minimumSupportedWindowsRelease", "rules", "returnCodes"}

    # Intune: a body Graph's create call takes as it stands, installing as SYSTEM with the silent
    # switch on 64-bit Windows 10 and 11, 1618 retried, the failures failed, and the detection rule
    # on the uninstall key's DisplayVersion in the 64-bit view of the machine hive.
    def test_intune_app_is_a_win32_lob_app(self):
        with open(os.path.join(self.out, "intune-win32-app.json"), encoding="utf-8") as file:
            app = json.load(file)
        self.assertLessEqual(set(app), self.WIN32_LOB_APP - self.SERVICE_SET)
        self.assertLessEqual(self.INTUNE_REQUIRED, set(app))
        self.assertEqual(app["@odata.type"], "#microsoft.graph.win32LobApp")
        self.assertEqual(set(app["installExperience"]), self.INSTALL_EXPERIENCE)
        for code in app["returnCodes"]:
            self.assertEqual(set(code), self.RETURN_CODE)
        for rule in app["rules"]:
            self.assertEqual(set(rule), self.REGISTRY_RULE)
        self.assertEqual(
            {key: app[key] for key in ("displayName", "publisher", "fileName", "setupFilePath", "installCommandLine",
                                       "uninstallCommandLine", "applicableArchitectures",
                                       "minimumSupportedWindowsRelease", "informationUrl")},
            {"displayName": "Tirvalen Lab", "publisher": "Tirvalen", "fileName": "TirvalenLab-Setup.intunewin",
             "setupFilePath": "TirvalenLab-Setup.exe",
             "installCommandLine": 'TirvalenLab-Setup.exe /VERYSILENT /DIR="D:\\Κιόσκ\\Tirvalen Lab"',
             "uninstallCommandLine": '"D:\\Κιόσκ\\Tirvalen Lab\\Uninstall.exe" /S',
             "applicableArchitectures": "x64", "minimumSupportedWindowsRelease": "1607",
             "informationUrl": "https://example.gr/lab/"})
        self.assertTrue(app["description"])
        self.assertEqual((app["installExperience"]["runAsAccount"], app["installExperience"]["deviceRestartBehavior"]),
                         ("system", "suppress"))
        self.assertEqual({code["returnCode"]: code["type"] for code in app["returnCodes"]},
                         {0: "success", 1618: "retry", 1603: "failed", 87: "failed", 740: "failed"})
        self.assertEqual(app["rules"], [{
            "@odata.type": "#microsoft.graph.win32LobAppRegistryRule", "ruleType": "detection",
            "check32BitOn64System": False,
            "keyPath": "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TirvalenLab",
            "valueName": "DisplayVersion", "operationType": "string", "operator": "equal",
            "comparisonValue": "1.6.2-rc1"}])

    # The Markdown sheet carries what the body cannot: the version and the program's hash.
    def test_intune_sheet(self):
        with open(self.program, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest().upper()
        with open(os.path.join(self.out, "intune-win32-app.md"), encoding="utf-8") as file:
            sheet = file.read()
        for line in ('- Install command: `TirvalenLab-Setup.exe /VERYSILENT /DIR="D:\\Κιόσκ\\Tirvalen Lab"`',
                     '- Uninstall command: `"D:\\Κιόσκ\\Tirvalen Lab\\Uninstall.exe" /S`',
                     "Both commands name the folder `D:\\Κιόσκ\\Tirvalen Lab`. To install elsewhere, change it in both",
                     "| 1618 | retry |",
                     "- Value name: `DisplayVersion`", "- Operator: Equals; value: `1.6.2-rc1`",
                     "- App version: 1.6.2-rc1", f"SHA-256 `{digest}`",
                     "- Operating system architecture: 64-bit (x64)", "- Minimum operating system: Windows 10 1607"):
            self.assertIn(line, sheet)


class IntunePackage(unittest.TestCase):
    """The .intunewin that --deploy writes, taken apart by testdata/intunewin_reader.py
    (openssl for AES, HMAC and SHA-256; zipfile; minidom): none of pack.py's code."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="pack-intune-")
        self.addCleanup(shutil.rmtree, self.work)
        self.program = os.path.join(self.work, "TirvalenLab-Setup.exe")
        with open(self.program, "wb") as file:
            file.write(b"MZ" + os.urandom(70_000) + bytes(30_000))  # some of it compressible, some not
        with open(self.program, "rb") as file:
            self.program_bytes = file.read()

    def deploy(self, name):
        out = os.path.join(self.work, name)
        pack.write_deployment(out, self.program, "1.6.2", "https://example.gr")
        return out

    def read_json(self, out, name):
        with open(os.path.join(out, name), encoding="utf-8") as file:
            return json.load(file)

    # Every field checks out: entries, order and storage, element order, lengths, the Mac, the
    # decrypted content's length and SHA-256, the program inside; the Graph bodies agree with it.
    def test_reader_takes_the_package_apart(self):
        out = self.deploy("deploy")
        reading = intunewin_reader.read_package(os.path.join(out, "TirvalenLab-Setup.intunewin"), self.program_bytes)
        self.assertEqual(reading.faults, [], "\n".join(reading.lines))
        fields = reading.fields
        self.assertEqual((fields["Name"], fields["SetupFile"]), ("TirvalenLab-Setup.exe", "TirvalenLab-Setup.exe"))
        with zipfile.ZipFile(os.path.join(out, "TirvalenLab-Setup.intunewin")) as outer:
            encrypted_size = outer.getinfo("IntuneWinPackage/Contents/IntunePackage.intunewin").file_size
        self.assertEqual(self.read_json(out, "intune-content-file.json"), {
            "@odata.type": "#microsoft.graph.mobileAppContentFile", "name": "IntunePackage.intunewin",
            "size": int(fields["UnencryptedContentSize"]), "sizeEncrypted": encrypted_size, "isDependency": False})
        self.assertEqual(self.read_json(out, "intune-content-commit.json"), {"fileEncryptionInfo": {
            "@odata.type": "#microsoft.graph.fileEncryptionInfo",
            "encryptionKey": fields["EncryptionKey"], "macKey": fields["MacKey"],
            "initializationVector": fields["InitializationVector"], "mac": fields["Mac"],
            "profileIdentifier": "ProfileVersion1", "fileDigest": fields["FileDigest"],
            "fileDigestAlgorithm": "SHA256"}})

    # Each build draws new keys and a new IV; the same program gives the same content digest.
    def test_fresh_keys_every_build(self):
        first, second = (intunewin_reader.read_package(os.path.join(self.deploy(name), "TirvalenLab-Setup.intunewin"))
                         for name in ("a", "b"))
        for name in ("EncryptionKey", "MacKey", "InitializationVector", "Mac"):
            self.assertNotEqual(first.fields[name], second.fields[name], name)
        self.assertEqual(first.fields["FileDigest"], second.fields["FileDigest"])

    # With keys and IV fixed (a test's way only), the package is the same byte for byte,
    # and the ciphertext is AES-256-CBC of the content as openssl makes it.
    def test_fixed_keys_same_bytes(self):
        secrets = pack.IntuneSecrets(bytes(range(32)), bytes(range(32, 64)), bytes(range(64, 80)))
        first = pack.make_intune_package(self.program, secrets)
        second = pack.make_intune_package(self.program, secrets)
        self.assertEqual(first.outer, second.outer)
        content = pack.intune_content_zip(self.program)
        expected = intunewin_reader.openssl("enc", "-aes-256-cbc", "-K", secrets.encryption_key.hex(),
                                            "-iv", secrets.iv.hex(), data=content)
        self.assertEqual(first.encrypted[48:], expected)
        with self.assertRaises(pack.PackError):
            pack.make_intune_package(self.program, pack.IntuneSecrets(bytes(16), bytes(32), bytes(16)))

    # The reader is not blind: a package spoilt in one way each is caught for that reason.
    def test_reader_catches_spoilt_packages(self):
        package = pack.make_intune_package(self.program)
        good = (("IntuneWinPackage/Contents/IntunePackage.intunewin", package.encrypted),
                ("IntuneWinPackage/Metadata/Detection.xml", package.detection.encode()))
        flipped = bytearray(package.encrypted)
        flipped[100] ^= 1
        cases = {
            "entries swapped": (good[::-1], zipfile.ZIP_STORED, "entries or their order"),
            "entries deflated": (good, zipfile.ZIP_DEFLATED, "an entry is not stored"),
            "ciphertext byte changed": (((good[0][0], bytes(flipped)), good[1]), zipfile.ZIP_STORED,
                                        "is not the Mac"),
            "elements reordered": ((good[0], (good[1][0], package.detection.replace(
                "<Name>TirvalenLab-Setup.exe</Name>", "").replace(
                "</SetupFile>", "</SetupFile>\n  <Name>TirvalenLab-Setup.exe</Name>").encode())),
                zipfile.ZIP_STORED, "ApplicationInfo's elements"),
        }
        for name, (entries, method, fault) in cases.items():
            with self.subTest(name):
                path = os.path.join(self.work, "spoilt.intunewin")
                with zipfile.ZipFile(path, "w", method) as archive:
                    for entry, data in entries:
                        archive.writestr(entry, data)
                reading = intunewin_reader.read_package(path, self.program_bytes)
                self.assertTrue(any(fault in found for found in reading.faults), reading.faults)

    # Without --install-folder the install line names no folder (a kiosk is
    # upgraded where the application lives) and the uninstall line names the
    # folder a new kiosk gets.
    def test_default_folder_in_both_lines(self):
        app = self.read_json(self.deploy("default"), "intune-win32-app.json")
        self.assertEqual(app["installCommandLine"], 'TirvalenLab-Setup.exe /VERYSILENT')
        self.assertEqual(app["uninstallCommandLine"], '"C:\\Program Files\\Tirvalen Lab\\Uninstall.exe" /S')


class Reproducible(unittest.TestCase):
    """Two complete runs of pack.py with the demo application, each from its
    own copy of the source tree and in its own build folder, the folder names
    of different lengths: the programs must be byte-identical and hold none
    of the folders' paths. The copies keep the inputs the same while the tree
    changes under the test (the cross build takes a few minutes each)."""

    SETTINGS = ("--version", "1.6.2", "--help-link", "https://example.gr", "--telephone", "2101234567")

    def build(self, source, *extra):
        output = os.path.join(source, "TirvalenLab-Setup.exe")
        result = subprocess.run([sys.executable, os.path.join(source, "pack.py"), *self.SETTINGS, *extra],
                                capture_output=True, text=True,
                                env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000",
                                         JOBS=os.environ.get("JOBS", "2")))
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        with open(output, "rb") as file:
            data = file.read()
        self.assertIn(f"Setup program: {output}\nSize: {len(data)} bytes\n"
                      f"SHA-256: {hashlib.sha256(data).hexdigest()}\n", result.stdout)
        return data

    def test_two_builds_are_identical(self):
        work = os.environ.get("PACK_TEST_WORK")
        if not work:
            work = tempfile.mkdtemp(prefix="pack-test-")
            self.addCleanup(shutil.rmtree, work)
        first_source = os.path.join(work, "source-a")
        second_source = os.path.join(work, "another-source-folder")
        for folder in (first_source, second_source):
            shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(ROOT, first_source, ignore=NOT_SOURCES, symlinks=True)
        shutil.copytree(first_source, second_source, symlinks=True)

        deploy = os.path.join(work, "deploy")
        first = self.build(first_source, "--deploy", deploy)
        second = self.build(second_source)
        self.assertEqual(hashlib.sha256(first).hexdigest(), hashlib.sha256(second).hexdigest())
        for folder in (first_source, second_source, ROOT):
            self.assertNotIn(folder.encode(), first)
        self.assertEqual(check_image.check(os.path.join(first_source, "TirvalenLab-Setup.exe"), "1.6.2"), [])
        # The manifests describe the program that was shipped, in the build's version.
        with open(os.path.join(deploy, "Tirvalen.TirvalenLab.installer.yaml"), encoding="utf-8") as file:
            installer = yaml.safe_load(file)
        self.assertEqual(installer["Installers"][0]["InstallerSha256"], hashlib.sha256(first).hexdigest().upper())
        self.assertEqual(installer["PackageVersion"], "1.6.2")
        self.assertEqual(installer["Installers"][0]["InstallerUrl"],
                         "https://example.gr/downloads/TirvalenLab-Setup-1.6.2.exe")
        # The Intune package holds the program that pack.py printed.
        reading = intunewin_reader.read_package(os.path.join(deploy, "TirvalenLab-Setup.intunewin"), first)
        self.assertEqual(reading.faults, [], "\n".join(reading.lines))
        with zipfile.ZipFile(os.path.join(first_source, "payload", "payload.zip")) as archive:
            names = archive.namelist()
        for name in ("TirvalenLab.exe", "Uninstall.exe", "app/data/.htaccess", "app/data/.gitignore",
                     "app/data/hotfolder/.gitkeep", "app/data/uploads/.gitkeep", "app/data/orders/.gitkeep"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
