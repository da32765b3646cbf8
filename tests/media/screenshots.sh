#!/usr/bin/env bash
# Photographs the media viewer windows (photos, a video, a document, an empty list) and the
# downloads window (running and finished) under Xvfb, light and dark, into
# tests/media/screenshots/.
# Run after a build: bash tests/media/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
cmake --build "$build" --target tst_media_mediaviewer tst_media_downloads
mkdir -p "$out"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
VORLET_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
    "$build/tests/media/tst_media_mediaviewer" threePhotosPageAndResize mixedPictureAndVideo unsupportedFile emptyLists >/dev/null
VORLET_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
    "$build/tests/media/tst_media_downloads" downloadRunsPausesAndFinishes >/dev/null
ls -1 "$out"
