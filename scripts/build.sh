#!/bin/sh
# Builds the Windows programs (static, cross-compiled), installing what is missing.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${JOBS:-$(nproc)}"
