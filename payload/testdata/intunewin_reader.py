#!/usr/bin/env python3
"""Takes an Intune Win32 app package apart without pack.py's code and checks
every field: the outer zip's entries (names, order, stored), Detection.xml
(element order, values, field lengths), the encrypted file (Mac || IV ||
ciphertext), the Mac over IV || ciphertext, the decrypted content's length
and SHA-256, and the setup program inside it. AES, HMAC and SHA-256 come from
the `openssl` command, the zips from Python's zipfile, the XML from
xml.dom.minidom, so that a fault in pack.py's use of its crypto library or its
XML writer does not hide itself.

    python3 intunewin_reader.py PACKAGE [--program SETUP.exe]

prints what it read, one field a line (the keys shortened), and the faults;
exit code 1 when there is one.
"""

import base64
import io
import subprocess
import sys
import zipfile
import zlib
from xml.dom import minidom

CONTENT_ENTRY = "IntuneWinPackage/Contents/IntunePackage.intunewin"
DETECTION_ENTRY = "IntuneWinPackage/Metadata/Detection.xml"
APPLICATION_ELEMENTS = ["Name", "UnencryptedContentSize", "FileName", "SetupFile", "EncryptionInfo"]
ENCRYPTION_ELEMENTS = ["EncryptionKey", "MacKey", "InitializationVector", "Mac", "ProfileIdentifier", "FileDigest",
                       "FileDigestAlgorithm"]
BINARY_LENGTHS = {"EncryptionKey": 32, "MacKey": 32, "InitializationVector": 16, "Mac": 32, "FileDigest": 32}


def openssl(*arguments, data):
    result = subprocess.run(["openssl", *arguments], input=data, capture_output=True)
    if result.returncode != 0:
        raise ValueError(f"openssl {arguments[0]}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def digest_hex(data, *mac):
    """SHA-256 of `data` (HMAC-SHA256 with the hex key when given), as openssl prints it."""
    output = openssl("dgst", "-sha256", "-r", *mac, data=data).decode()
    return output.split()[0].lower()


def child_elements(node):
    return [child for child in node.childNodes if child.nodeType == child.ELEMENT_NODE]


def text_of(node):
    return "".join(child.data for child in node.childNodes if child.nodeType == child.TEXT_NODE)


class Reading:
    def __init__(self):
        self.lines = []
        self.faults = []
        self.fields = {}

    def say(self, line):
        self.lines.append(line)

    def check(self, condition, fault):
        if not condition:
            self.faults.append(fault)
        return condition


def shortened(name, value):
    """A key shown by its first characters only."""
    return value[:6] + "…" if name in ("EncryptionKey", "MacKey") else value


def read_package(path, program=None):
    """Reads the package at `path`; `program` (bytes) is the setup program it
    must hold. Returns a Reading with its lines, faults and fields."""
    reading = Reading()
    with zipfile.ZipFile(path) as outer:
        infos = outer.infolist()
        names = [info.filename for info in infos]
        reading.say("entries: " + ", ".join(
            f"{info.filename} ({'stored' if info.compress_type == zipfile.ZIP_STORED else 'compressed'}, "
            f"{info.file_size} bytes)" for info in infos))
        reading.check(names == [CONTENT_ENTRY, DETECTION_ENTRY], f"entries or their order: {names}")
        reading.check(all(info.compress_type == zipfile.ZIP_STORED for info in infos), "an entry is not stored")
        reading.check(all(not info.flag_bits & 0x1 for info in infos), "an entry is zip-encrypted")
        if CONTENT_ENTRY not in names or DETECTION_ENTRY not in names:
            return reading
        encrypted = outer.read(CONTENT_ENTRY)
        detection = outer.read(DETECTION_ENTRY)

    root = minidom.parseString(detection).documentElement
    reading.check(root.tagName == "ApplicationInfo", f"root element {root.tagName}")
    order = [element.tagName for element in child_elements(root)]
    reading.check(order == APPLICATION_ELEMENTS, f"ApplicationInfo's elements: {order}")
    fields = {element.tagName: text_of(element) for element in child_elements(root) if element.tagName != "EncryptionInfo"}
    for element in child_elements(root):
        if element.tagName == "EncryptionInfo":
            inner = [child.tagName for child in child_elements(element)]
            reading.check(inner == ENCRYPTION_ELEMENTS, f"EncryptionInfo's elements: {inner}")
            fields.update({child.tagName: text_of(child) for child in child_elements(element)})
    reading.fields = fields
    for name in APPLICATION_ELEMENTS[:-1] + ENCRYPTION_ELEMENTS:
        reading.say(f"{name}: {shortened(name, fields.get(name, '(missing)'))}")
    if not reading.check(set(APPLICATION_ELEMENTS[:-1] + ENCRYPTION_ELEMENTS) <= set(fields), "fields missing"):
        return reading
    reading.check(fields["FileName"] == "IntunePackage.intunewin", "FileName")
    reading.check(fields["ProfileIdentifier"] == "ProfileVersion1", "ProfileIdentifier")
    reading.check(fields["FileDigestAlgorithm"] == "SHA256", "FileDigestAlgorithm")
    binary = {}
    for name, length in BINARY_LENGTHS.items():
        try:
            binary[name] = base64.b64decode(fields[name], validate=True)
        except ValueError:
            binary[name] = b""
        reading.check(len(binary[name]) == length, f"{name}: {len(binary[name])} bytes, not {length}")

    mac, iv, ciphertext = encrypted[:32], encrypted[32:48], encrypted[48:]
    reading.say(f"encrypted file: {len(encrypted)} bytes = Mac 32 + IV 16 + ciphertext {len(ciphertext)}")
    reading.check(len(ciphertext) > 0 and len(ciphertext) % 16 == 0, "ciphertext not whole AES blocks")
    reading.check(mac == binary["Mac"], "the file's first 32 bytes are not Detection.xml's Mac")
    reading.check(iv == binary["InitializationVector"], "the file's IV is not Detection.xml's InitializationVector")
    computed_mac = digest_hex(iv + ciphertext, "-mac", "HMAC", "-macopt", "hexkey:" + binary["MacKey"].hex())
    mac_ok = reading.check(computed_mac == mac.hex(), "HMAC-SHA256(MacKey, IV || ciphertext) is not the Mac")
    reading.say(f"openssl HMAC-SHA256 over IV || ciphertext: {'equals' if mac_ok else 'differs from'} the Mac")

    try:
        content = openssl("enc", "-d", "-aes-256-cbc", "-K", binary["EncryptionKey"].hex(), "-iv", iv.hex(),
                          data=ciphertext)
    except ValueError as error:
        reading.check(False, f"decryption: {error}")
        return reading
    size_ok = reading.check(str(len(content)) == fields["UnencryptedContentSize"],
                            f"decrypted length {len(content)}, UnencryptedContentSize {fields['UnencryptedContentSize']}")
    digest_ok = reading.check(digest_hex(content) == binary["FileDigest"].hex(),
                              "SHA-256 of the decrypted content is not the FileDigest")
    reading.say(f"openssl AES-256-CBC decryption: {len(content)} bytes "
                f"({'equals' if size_ok else 'differs from'} UnencryptedContentSize), SHA-256 "
                f"{'equals' if digest_ok else 'differs from'} FileDigest")
    try:
        read_content(reading, content, fields["SetupFile"], program)
    except (zipfile.BadZipFile, zlib.error) as error:
        reading.check(False, f"the decrypted content is no whole zip: {error}")
    return reading


def read_content(reading, content, setup_file, program):
    """The decrypted content: a zip of the setup program alone, deflated."""
    with zipfile.ZipFile(io.BytesIO(content)) as inner:
        infos = inner.infolist()
        reading.say("content: " + ", ".join(
            f"{info.filename} ({'deflated' if info.compress_type == zipfile.ZIP_DEFLATED else 'other'}, "
            f"{info.file_size} bytes)" for info in infos))
        reading.check([info.filename for info in infos] == [setup_file],
                      f"the content is not the setup file alone: {[info.filename for info in infos]}")
        reading.check(all(info.compress_type == zipfile.ZIP_DEFLATED for info in infos), "content not deflated")
        if infos:
            setup = inner.read(infos[0])
            reading.fields["setup program"] = setup
            reading.say(f"setup program inside: SHA-256 {digest_hex(setup)}")
            if program is not None:
                reading.check(setup == program, "the setup program inside is not the one given")


def main(argv):
    program = None
    if len(argv) == 3 and argv[1] == "--program":
        with open(argv[2], "rb") as file:
            program = file.read()
    elif len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    reading = read_package(argv[0], program)
    print("\n".join(reading.lines))
    print("faults: " + ("; ".join(reading.faults) if reading.faults else "none"))
    return 1 if reading.faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
