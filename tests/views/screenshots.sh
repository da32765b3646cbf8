#!/usr/bin/env bash
# Renders the sheets of src/views, the sidebar and the post grid (the main window at 1280x800 and
# 800x600, the tiles and the site menu) under Xvfb, light and dark, into tests/views/screenshots/.
# Run after a build: bash tests/views/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
mkdir -p "$here/screenshots"
cmake --build "$build" --target tst_views_importarticlessitepicker tst_views_aggregationsettings
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" VORLET_SCREENSHOT_DIR="$here/screenshots" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$build/tests/views/tst_views_importarticlessitepicker" rowsChooseAndCancel >/dev/null
for scheme in light dark; do
    HOME="$home" VORLET_SCREENSHOT_DIR="$here/screenshots" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
        "$build/tests/views/tst_views_aggregationsettings" screenshot >/dev/null
done
out="$here/screenshots"
cmake --build "$build" --target tst_views_viewscreens
mkdir -p "$out"
for scheme in light dark; do
    VORLET_SCREENSHOT_DIR="$out" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/views/tst_views_viewscreens" >/dev/null
done
cmake --build "$build" --target tst_views_importarticlessitepicker
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" VORLET_SCREENSHOT_DIR="$here/screenshots" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$build/tests/views/tst_views_importarticlessitepicker" rowsChooseAndCancel >/dev/null
ls -1 "$out"
