#!/usr/bin/env bash
# Photographs the main window, the settings window, the IPNS sheet and the alert of a library
# that cannot be reached under Xvfb, and the own-site road of walk.sh in both editions, light
# and dark, into tests/app/screenshots/ (the windows that name the edition also as Tindrel,
# into tindrel/).
# Run after a build: bash tests/app/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_screens tst_app_librarylocation
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/app/tst_app_screens"
    # The windows that name the edition, as Tindrel, into screenshots/tindrel/.
    screens_out="$out/tindrel" run_screens $scheme 1600x1000 "$(as_tindrel "$build/tests/app/tst_app_screens")"
    run_screens $scheme 1280x800 "$build/tests/app/tst_app_librarylocation" unavailableLibraryIsPutToTheUser
done
# The own-site road in the real application, in both editions, photographed at each step.
photograph_walk "$here/walk.sh"
ls -1 "$out"
