#!/bin/sh
# The bounded fuzzing of CI (.ci/run): every libFuzzer target of this folder
# (fuzz/*_fuzz.cpp; a new target is picked up by its file alone) runs its
# kept corpus and then fuzzes for its share of the time, one after the
# other. The first target that finds a crash, a leak or a timeout ends the
# run with a failure; its input is in build/fuzz/NAME/artifacts.
#   fuzz/ci.sh [SECONDS]   (120 by default, shared by the targets)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
targets=""
for file in "$root"/fuzz/*_fuzz.cpp; do
  name="$(basename "$file" _fuzz.cpp)"
  targets="$targets $name"
done
count="$(echo "$targets" | wc -w)"
[ "$count" -gt 0 ] || { echo "fuzz/ci.sh: no fuzz targets" >&2; exit 1; }
each=$((seconds / count))
[ "$each" -gt 0 ] || each=1
for name in $targets; do
  echo "fuzz/ci.sh: $name for $each s"
  "$root/fuzz/run.sh" --target "$name" "$each" -print_final_stats=1
done
