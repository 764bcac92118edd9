#!/bin/sh
# Runs the wizard journeys from any current folder, on the display given in
# DISPLAY (ctest runs it under stand_ins/on_virtual_display.sh with the
# paths of the build in the environment, see wizard/CMakeLists.txt).
# Installs Debian's Chromium and the node packages when they are missing,
# prepares the journeys' Wine prefix, then runs the journeys one after
# another (they share the prefix) and exits with the test runner's status.
# Arguments, when given, are the test files to run.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)

. "$here/../prepare_browser.sh"

node prepare.js
set +e
node --test --test-concurrency=1 "$@"
status=$?
# A held tool or a program a failed journey left running must not keep the
# prefix's server (and the virtual display) alive.
WINEPREFIX="$TIRVALEN_WINEPREFIX" wineserver -k 2>/dev/null
exit $status
