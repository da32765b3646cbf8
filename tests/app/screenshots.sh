#!/usr/bin/env bash
# Photographs the main window, the settings window and the IPNS sheet at 1280x800 under Xvfb,
# light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_screens
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/app/tst_app_screens"
done
ls -1 "$out"
