#!/usr/bin/env bash
# Photographs the quick-share composer in each state of its attachment region, its tag popover
# and the generated site avatars under Xvfb, light and dark, into tests/quickshare/screenshots/
# (as Tindrel too, into tindrel/).
# Run after a build: bash tests/quickshare/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_quickshare_screens
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/quickshare/tst_quickshare_screens"
    # The edition's composer takes drops and badges a GIF: as Tindrel, into screenshots/tindrel/.
    screens_out="$out/tindrel" run_screens $scheme 1600x1000 "$(as_tindrel "$build/tests/quickshare/tst_quickshare_screens")"
done
ls -1 "$out"
