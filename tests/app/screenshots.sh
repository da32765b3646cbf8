#!/usr/bin/env bash
# Photographs the main window, the settings window and the IPNS sheet at 1280x800 under Xvfb,
# light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
cmake --build "$build" --target tst_app_screens
mkdir -p "$out"
for scheme in light dark; do
    VORLET_SCREENSHOT_DIR="$out" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/app/tst_app_screens" >/dev/null
done
ls -1 "$out"
