#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing.
# osslsigncode signs the setup program (pack.py --sign-*); it reaches a key in a
# token through OpenSSL's pkcs11 engine; softhsm2 is the token of the signing tests.
# libdeflate and ISA-L decode the payload; the Windows build compiles libdeflate
# from Debian's source package, and both builds compile ISA-L's igzip from its
# Debian source package with a patch of ours (its assembly with nasm).
# With --bench, also the peers and the timer of bench/run_bench.py.
set -eu
packages="cmake ninja-build make g++ python3 libgtest-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev nasm
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth xdotool imagemagick
osslsigncode libengine-pkcs11-openssl openssl softhsm2 python3-yaml"
if [ "${1:-}" = "--bench" ]; then
  packages="$packages hyperfine unzip libarchive-tools p7zip-full time"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The machine image may bring its own Node.js (with npm); Debian's is used only when none is there.
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
