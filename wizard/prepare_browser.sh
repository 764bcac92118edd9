# Sourced by the browser test runners (page_test/run.sh, journey_test/run.sh)
# with the runner's folder in `here`: installs Debian's Chromium when it is
# missing, then the runner's node packages from its lock file, and leaves
# the shell in that folder.

if [ ! -x /usr/bin/chromium ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y chromium
fi

cd "$here"
if [ ! -d node_modules ]; then
    npm ci --no-audit --no-fund
fi
