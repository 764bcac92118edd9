#!/bin/sh
# Builds one libFuzzer target of this folder (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it.
#   fuzz/run.sh [--target NAME] [SECONDS] [more libFuzzer options]
# NAME is the target's file without "_fuzz.cpp" (extract by default:
# fuzz/extract_fuzz.cpp, the archive reader, the entry copier and the
# extraction stage; extract_differential: the bytes choose the archives of
# the differential check, the parallel stage against the one-at-a-time zlib
# writer on a model of an NTFS volume). The run first takes every input of the kept corpus,
# fuzz/corpus/NAME (each crash the target has found, since fixed), then the
# growing corpus in build/fuzz/NAME/corpus and the seeds of make_seeds.py;
# an input that crashes is written to build/fuzz/NAME/artifacts. Once fixed,
# such an input belongs in fuzz/corpus/NAME, and where it shows a fault of
# its own, in the tests as a fixture too. The exit status is libFuzzer's:
# not 0 after a crash, a leak or a timeout.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
target=extract
if [ "${1:-}" = "--target" ]; then
  target="$2"
  shift 2
fi
seconds="${1:-300}"
[ $# -gt 0 ] && shift
out="$root/build/fuzz/$target"
kept="$root/fuzz/corpus/$target"
mkdir -p "$out/corpus" "$out/artifacts" "$kept"

sources="install/zip/zip_archive.cpp install/zip/zip_entry_reader.cpp install/extraction/extract.cpp
install/extraction/copy_progress.cpp install/extraction/entry_copy.cpp install/extraction/entry_workers.cpp install/extraction/thread_start.cpp install/extraction/meeting_names.cpp common/name_key.cpp common/ntfs_upcase.cpp os/files/memory_block.cpp os/files/memory_block_posix.cpp install/extraction/file_closer.cpp wizard/install_status.cpp wizard/json_text.cpp common/path.cpp common/run_log.cpp common/text.cpp system/installed_folder.cpp
os/files/files.cpp os/files/files_posix.cpp os/files/error_text.cpp os/files/error_text_posix.cpp"
cd "$root"
# igzip as the product has it: built with our patch by the native build's
# configure step.
isal="$root/build/native/third_party"
if [ ! -f "$isal/libisal-2.30.0/bin/isa-l.a" ]; then
  [ -f "$root/build/native/CMakeCache.txt" ] || cmake --preset native >/dev/null
  cmake --build --preset native --target tirvalen_isal_build
fi
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -isystem "$isal/isal-include" $sources "fuzz/${target}_fuzz.cpp" \
  "$isal/libisal-2.30.0/bin/isa-l.a" -lz -ldeflate -pthread -o "$out/fuzzer"

if [ "$target" = extract_differential ]; then
  # Any bytes make an archive: no seeds, no dictionary.
  exec "$out/fuzzer" -max_total_time="$seconds" -max_len=512 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/" "$@" "$out/corpus" "$kept"
fi
python3 fuzz/make_seeds.py "$out/seeds"
exec "$out/fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -dict=fuzz/zip.dict -artifact_prefix="$out/artifacts/" "$@" \
  "$out/corpus" "$kept" "$out/seeds"
