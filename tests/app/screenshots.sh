#!/usr/bin/env bash
# Photographs the main window, the settings window, the IPNS sheet and the alert of a library
# that cannot be reached under Xvfb,
# light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_screens tst_app_librarylocation
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/app/tst_app_screens"
    run_screens $scheme 1280x800 "$build/tests/app/tst_app_librarylocation" unavailableLibraryIsPutToTheUser
done
ls -1 "$out"
