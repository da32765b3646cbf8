#!/usr/bin/env bash
# Photographs the settings window's API tab under Xvfb, light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/apipane-screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
cmake --build "$build" --target tst_app_settingsapiview
mkdir -p "$out"
for scheme in light dark; do
    home=$(mktemp -d)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    VORLET_SCREENSHOT_DIR="$out" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c \
        'eval "$(echo -n vorlet-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; "$0"' \
        "$build/tests/app/tst_app_settingsapiview" >/dev/null
    rm -rf "$home"
done
ls -1 "$out" | grep '^api-'
