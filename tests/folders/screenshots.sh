#!/usr/bin/env bash
# Photographs the Published Folders dashboard, a folder published and one never published,
# light and dark, under Xvfb into tests/folders/screenshots/ (with the bundled node).
# Run after a build: bash tests/folders/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tst_folders_pfdashboardwindow ipfsnode
mkdir -p "$out"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
for scheme in light dark; do
    HOME="$work/home-$scheme" XDG_RUNTIME_DIR="$work/run-$scheme" VORLET_COLOR_SCHEME=$scheme \
        VORLET_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
        dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
        "$build/tests/folders/tst_folders_pfdashboardwindow" screenshots >/dev/null 2>&1
done
ls -1 "$out"
