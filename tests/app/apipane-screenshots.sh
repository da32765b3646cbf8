#!/usr/bin/env bash
# Photographs the settings window's API tab under Xvfb, light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/apipane-screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_settingsapiview
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/app/tst_app_settingsapiview"
done
ls -1 "$out" | grep '^api-'
