#!/usr/bin/env bash
# Photographs the quick-share composer in each state of its attachment region, its tag popover
# and the generated site avatars under Xvfb, light and dark, into tests/quickshare/screenshots/.
# Run after a build: bash tests/quickshare/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
cmake --build "$build" --target tst_quickshare_screens
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for scheme in light dark; do
    HOME="$home" VORLET_SCREENSHOT_DIR="$out" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/quickshare/tst_quickshare_screens" >/dev/null
done
ls -1 "$out"
