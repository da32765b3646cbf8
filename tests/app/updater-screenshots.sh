#!/usr/bin/env bash
# Photographs the software update window in each of its states under Xvfb, light and dark, into
# tests/app/screenshots/ (and as Tindrel into tests/app/screenshots/tindrel/).
# Run after a build: bash tests/app/updater-screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_updater
for scheme in light dark; do
    run_screens $scheme 1280x800 "$build/tests/app/tst_app_updater"
    screens_out="$out/tindrel" run_screens $scheme 1280x800 "$(as_tindrel "$build/tests/app/tst_app_updater")"
done
ls -1 "$out" "$out/tindrel" | grep '^update-'
