#!/bin/sh
# Installs the Debian packages of one set, when any is missing:
#   scripts/install-deps.sh build   what ./pack.py needs to build and sign the setup program
#   scripts/install-deps.sh test    build, and what ./run-tests needs: the native build and the tests (the default)
#   scripts/install-deps.sh bench   test, and the peers and the timer of bench/run_bench.py (also: --bench)
# A build machine that only makes the setup program takes `build` and gets no
# Wine, display server, test token or Node.js.
set -eu
set_name="${1:-test}"
case "$set_name" in
  build) sets="build" ;;
  test) sets="build test" ;;
  bench | --bench) sets="build test bench" ;;
  *) echo "usage: $0 [build|test|bench]" >&2; exit 2 ;;
esac

# One package a line: its set, its name, and what in the tree needs it.
table='
build cmake                      # configures every preset (CMakePresets.json)
build ninja-build                # the presets generator
build make                       # the ISA-L igzip build runs its own makefile, for both builds (cmake/isal.cmake)
build nasm                       # the ISA-L assembly (cmake/isal.cmake)
build g++-mingw-w64-x86-64-posix # the cross compiler (cmake/mingw-w64-x86_64.cmake), with its gcc and binutils
build libz-mingw-w64-dev         # zlib of the Windows build (cmake/dependencies.cmake)
build nlohmann-json3-dev         # the JSON headers of both builds (cmake/dependencies.cmake)
build python3                    # pack.py, and the payload archive steps of the build (payload/CMakeLists.txt)
build git                        # applies the Debian patches and ours to the fetched sources (scripts/fetch-debian-source.sh, cmake/debian_source.cmake)
build xz-utils                   # unpacks the fetched .debian.tar.xz (scripts/fetch-debian-source.sh)
build osslsigncode               # signs the program (pack.py --sign-*)
build libengine-pkcs11-openssl   # osslsigncode reaches a key in a token through it (pack.py --sign-pkcs11-module)
build ca-certificates            # the default chain a signature is verified against (pack.py --sign-chain)
build python3-cryptography       # AES and HMAC of the Intune package (pack.py --deploy)
test g++                         # the native build (CMakePresets.json: native)
test zlib1g-dev                  # zlib of the native build (cmake/dependencies.cmake)
test libdeflate-dev              # libdeflate of the native build (cmake/dependencies.cmake)
test libgtest-dev                # GoogleTest sources, compiled by both builds (cmake/dependencies.cmake)
test clang                       # builds the fuzz targets with libFuzzer (fuzz/run.sh, run by .ci/run through fuzz/ci.sh)
test libclang-rt-14-dev          # libFuzzer and the sanitizer runtimes of clang, which clang only recommends (fuzz/run.sh)
test wine                        # runs the Windows tests (cmake/wine-run.sh)
test wine64                      # the 64-bit Wine loader (cmake/wine-run.sh)
test xvfb                        # the virtual display (startup/testdata/error_box_under_wine.py, wizard/stand_ins/on_virtual_display.sh)
test xdotool                     # finds and answers the error box (startup/testdata/error_box_under_wine.py)
test imagemagick                 # its import takes the error box screenshot (startup/testdata/error_box_under_wine.py)
test openssl                     # makes the signing tests keys, certificates and time stamps (payload/sign_test.py)
test softhsm2                    # the token of the signing tests (payload/sign_test.py)
test python3-yaml                # reads the winget manifests as winget does (payload/pack_test.py)
bench hyperfine                  # the timer (bench/run_bench.py)
bench unzip                      # a peer (bench/run_bench.py)
bench libarchive-tools           # bsdtar, a peer (bench/run_bench.py)
bench p7zip-full                 # 7z, a peer (bench/run_bench.py)
bench time                       # peak memory (bench/run_bench.py)
bench nsis                       # makensis, the installers of the silent-install benchmark (bench/wine_install_bench.py)
'
packages=""
for s in $sets; do
  packages="$packages $(echo "$table" | sed -e 's/#.*//' | awk -v s="$s" '$1 == s { print $2 }')"
done

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The page tests and the journeys drive Chromium through Playwright (wizard/*/package.json).
# The machine image may bring its own Node.js (with npm); Debian's is used only when none is there.
if [ "$set_name" != build ]; then
  command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
fi
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
