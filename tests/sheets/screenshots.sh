#!/usr/bin/env bash
# Renders the site editing sheets under Xvfb, light and dark, into tests/sheets/screenshots/.
# Run after a build: bash tests/sheets/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
mkdir -p "$here/screenshots"
tests=(createvorletview myvorleteditview)
cmake --build "$build" --target "${tests[@]/#/tst_sheets_}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for test in "${tests[@]}"; do
    HOME="$home" VORLET_SCREENSHOT_DIR="$here/screenshots" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
        "$build/tests/sheets/tst_sheets_$test" >/dev/null || true
done
