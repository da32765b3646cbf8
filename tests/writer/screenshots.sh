#!/usr/bin/env bash
# Photographs the writer window of a post with a hero image, two pictures, audio and tags, and
# its tag and date popovers, light and dark, under Xvfb into tests/writer/screenshots/.
# Run after a build: bash tests/writer/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tst_writer_writerscreens
mkdir -p "$out"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
for scheme in light dark; do
    mkdir -p "$work/run-$scheme" && chmod 700 "$work/run-$scheme"
    HOME="$work/home-$scheme" XDG_RUNTIME_DIR="$work/run-$scheme" VORLET_COLOR_SCHEME=$scheme \
        VORLET_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" \
        "$build/tests/writer/tst_writer_writerscreens" screenshots >/dev/null 2>&1
done
ls -1 "$out"
