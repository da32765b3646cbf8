#!/usr/bin/env bash
# Photographs the IPFS status panel (online and offline), its window, the Open IPFS Resource
# window and the key manager under Xvfb, light and dark, into tests/tools/screenshots/.
# Run after a build: bash tests/tools/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
tests=(tst_tools_ipfsstatusview tst_tools_ipfsopenview tst_tools_vorletkeymanager)
cmake --build "$build" --target "${tests[@]}"
mkdir -p "$out"
for scheme in light dark; do
    for test in "${tests[@]}"; do
        VORLET_SCREENSHOT_DIR="$out" VORLET_COLOR_SCHEME=$scheme QT_QPA_PLATFORM=xcb \
            xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- bash -c \
            'echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$0"' \
            "$build/tests/tools/$test" >/dev/null
    done
done
ls -1 "$out"
