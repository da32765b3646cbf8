#!/usr/bin/env bash
# Photographs the Published Folders dashboard, a folder published, one never published and one
# shown while the node is switched off,
# light and dark, under Xvfb into tests/folders/screenshots/ (with the bundled node).
# Run after a build: bash tests/folders/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_folders_pfdashboardwindow ipfsnode
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/folders/tst_folders_pfdashboardwindow" screenshots nodeSwitchedOff emptyDashboardSaysHowToAdd goneFolderIsMarkedMissing
done
ls -1 "$out"
