#!/bin/sh
# Runs the wizard page's browser tests from any current folder: installs
# Debian's Chromium and the node packages when they are missing, then exits
# with the test runner's status.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)

. "$here/../prepare_browser.sh"

# The files wait on the page's timers more than they use the processor.
set +e
node --test --test-concurrency=2
exit $?
