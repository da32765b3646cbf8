#!/usr/bin/env bash
# Renders the site editing sheets under Xvfb, light and dark, into tests/sheets/screenshots/.
# Run after a build: bash tests/sheets/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
mkdir -p "$here/screenshots"
tests=(createvorletview myvorleteditview myarticlesettingsview myvorletinfoview myvorletcustomcodeview mintsettingsview)
cmake --build "$build" --target "${tests[@]/#/tst_sheets_}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
for test in "${tests[@]}"; do
    # A keyring of its own, unlocked, as in the test run: the sheets save into it.
    VORLET_SCREENSHOT_DIR="$here/screenshots" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c \
        'echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$0"' \
        "$build/tests/sheets/tst_sheets_$test" >/dev/null 2>&1 || echo "$test: some checks failed under Xvfb" >&2
done
