#!/bin/sh
# Runs the browser test of the injected bridge script from any current folder.
# $1: the program that prints the scripts the host injects (a JSON array, in
# the order they are added). Installs Debian's Chromium and the node packages
# when they are missing, then exits with the test runner's status.
set -eu

here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
if [ $# -ne 1 ]; then
    echo "usage: $0 PROGRAM-PRINTING-THE-SCRIPTS" >&2
    exit 2
fi

if [ ! -x /usr/bin/chromium ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y chromium
fi

scripts=$(mktemp)
trap 'rm -f "$scripts"' EXIT
"$1" > "$scripts"

cd "$here"
if [ ! -d node_modules ]; then
    npm ci --no-audit --no-fund
fi

set +e
BRIDGE_SCRIPTS="$scripts" node --test
exit $?
