#!/usr/bin/env bash
# Photographs the template browser with each built-in template, article and index previews,
# light and dark, under Xvfb into tests/templates/screenshots/.
# Run after a build: bash tests/templates/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tst_templates_templatebrowser
mkdir -p "$out"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
for scheme in light dark; do
    HOME="$work/home-$scheme" XDG_RUNTIME_DIR="$work/run-$scheme" VORLET_COLOR_SCHEME=$scheme \
        VORLET_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" \
        "$build/tests/templates/tst_templates_templatebrowser" screenshots >/dev/null 2>&1
done
ls -1 "$out"
