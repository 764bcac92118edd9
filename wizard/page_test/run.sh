#!/bin/sh
# Runs the wizard page's browser tests from any current folder: installs
# Debian's Chromium and the node packages when they are missing, then exits
# with the test runner's status.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)

if [ ! -x /usr/bin/chromium ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y chromium
fi

cd "$here"
if [ ! -d node_modules ]; then
    npm ci --no-audit --no-fund
fi

# The files wait on the page's timers more than they use the processor.
set +e
node --test --test-concurrency=2
exit $?
