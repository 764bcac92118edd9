#!/bin/sh
# Runs a command on a private virtual display: starts Xvfb on the first free
# display number, runs the command with DISPLAY set, waits until Wine's
# server for the build folder's prefix has ended (its programs were using the
# display), then stops Xvfb. Exits with the command's status.
set -u
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$number_file"' EXIT
i=0
while [ ! -s "$number_file" ] && [ $i -lt 200 ]; do
    sleep 0.1
    i=$((i + 1))
done
number=$(head -n 1 "$number_file")
if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$number" "$@"
status=$?

# The prefix that cmake/wine-run.sh chose: the build folder's.
prefix="${TIRVALEN_WINEPREFIX:-${WINEPREFIX:-}}"
if [ -z "$prefix" ]; then
    dir=$(pwd)
    while [ "$dir" != "/" ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then prefix="$dir/wineprefix"; break; fi
        dir=$(dirname "$dir")
    done
fi
if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" timeout 60 wineserver -w 2>/dev/null
fi
exit $status
