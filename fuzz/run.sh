#!/bin/sh
# Builds the libFuzzer target for the archive reader and the extraction stage
# (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it.
#   fuzz/run.sh [SECONDS] [more libFuzzer options]
# The corpus grows in build/fuzz/corpus (seeded by make_seeds.py); an input
# that crashes is written to build/fuzz/artifacts. Once fixed, such an input
# belongs in the install tests as a fixture of its own.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
seconds="${1:-300}"
[ $# -gt 0 ] && shift
mkdir -p "$out/corpus" "$out/artifacts"

sources="install/zip/zip_archive.cpp install/zip/zip_entry_reader.cpp install/extraction/extract.cpp
install/extraction/copy_progress.cpp install/extraction/entry_copy.cpp install/extraction/entry_workers.cpp install/extraction/thread_start.cpp install/extraction/meeting_names.cpp common/name_key.cpp os/files/memory_block.cpp os/files/memory_block_posix.cpp install/extraction/file_closer.cpp wizard/install_status.cpp wizard/json_text.cpp common/path.cpp common/run_log.cpp common/text.cpp system/installed_folder.cpp
os/files/files.cpp os/files/files_posix.cpp os/files/error_text.cpp os/files/error_text_posix.cpp"
cd "$root"
# igzip as the product has it: built with our patch by the native build's
# configure step (cmake --preset native).
isal="$root/build/native/third_party"
[ -f "$isal/libisal-2.30.0/bin/isa-l.a" ] || cmake --build --preset native --target tirvalen_isal_build
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -isystem "$isal/isal-include" $sources fuzz/extract_fuzz.cpp \
  "$isal/libisal-2.30.0/bin/isa-l.a" -lz -ldeflate -pthread -o "$out/extract_fuzz"

python3 fuzz/make_seeds.py "$out/seeds"
exec "$out/extract_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -dict=fuzz/zip.dict -artifact_prefix="$out/artifacts/" "$@" \
  "$out/corpus" "$out/seeds"
