#!/bin/sh
# Runs a cross-compiled program under Wine in a throwaway prefix kept in the
# build folder (created on first use), and returns the program's exit code.
# TIRVALEN_WINEPREFIX overrides the prefix location.
prefix="${TIRVALEN_WINEPREFIX:-${WINEPREFIX:-}}"
if [ -z "$prefix" ]; then
  prefix="$(pwd)/wineprefix"
  # ctest runs tests in their build folder; walk up to the folder holding CMakeCache.txt.
  dir="$(pwd)"
  while [ "$dir" != "/" ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then prefix="$dir/wineprefix"; break; fi
    dir="$(dirname "$dir")"
  done
fi
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Serialise the first start: parallel tests would otherwise race to create it.
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; } ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
