#!/bin/sh
# Builds a libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it:
#   fuzz/run.sh [SECONDS] [more libFuzzer options]
#   FUZZ_TARGET=extract_differential_fuzz fuzz/run.sh [SECONDS] [options]
# extract_fuzz (the default) feeds arbitrary bytes to the archive reader and
# the extraction stage; extract_differential_fuzz lets the bytes choose the
# archives of the differential check (the parallel stage against the
# one-at-a-time writer on an NTFS model).
# The corpus grows in build/fuzz/corpus (seeded by make_seeds.py; the
# differential target's in build/fuzz/extract_differential_fuzz/corpus); an
# input that crashes is written to the artifacts folder beside it. Once
# fixed, such an input belongs in the install tests as a fixture of its own.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${FUZZ_TARGET:-extract_fuzz}"
case "$target" in
  extract_fuzz) out="$root/build/fuzz" ;;
  extract_differential_fuzz) out="$root/build/fuzz/$target" ;;
  *) echo "fuzz/run.sh: no target $target" >&2; exit 2 ;;
esac
seconds="${1:-300}"
[ $# -gt 0 ] && shift
mkdir -p "$out/corpus" "$out/artifacts"

sources="install/zip/zip_archive.cpp install/zip/zip_entry_reader.cpp install/extraction/extract.cpp
install/extraction/copy_progress.cpp install/extraction/entry_copy.cpp install/extraction/entry_workers.cpp install/extraction/thread_start.cpp install/extraction/meeting_names.cpp common/name_key.cpp common/ntfs_upcase.cpp os/files/memory_block.cpp os/files/memory_block_posix.cpp install/extraction/file_closer.cpp wizard/install_status.cpp wizard/json_text.cpp common/path.cpp common/run_log.cpp common/text.cpp system/installed_folder.cpp
os/files/files.cpp os/files/files_posix.cpp os/files/error_text.cpp os/files/error_text_posix.cpp"
cd "$root"
# igzip as the product has it: built with our patch by the native build's
# configure step (cmake --preset native).
isal="$root/build/native/third_party"
[ -f "$isal/libisal-2.30.0/bin/isa-l.a" ] || cmake --build --preset native --target tirvalen_isal_build
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -isystem "$isal/isal-include" $sources "fuzz/$target.cpp" \
  "$isal/libisal-2.30.0/bin/isa-l.a" -lz -ldeflate -pthread -o "$out/$target"

if [ "$target" = extract_differential_fuzz ]; then
  # Any bytes make an archive: no seeds, no dictionary.
  exec "$out/$target" -max_total_time="$seconds" -max_len=512 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/" "$@" "$out/corpus"
fi
python3 fuzz/make_seeds.py "$out/seeds"
exec "$out/extract_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -dict=fuzz/zip.dict -artifact_prefix="$out/artifacts/" "$@" \
  "$out/corpus" "$out/seeds"
