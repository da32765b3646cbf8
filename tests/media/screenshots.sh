#!/usr/bin/env bash
# Photographs the media viewer windows (photos, a video, a document, an empty list, the notice of
# a picture saved to Downloads) and the downloads window (running and finished) under Xvfb, light
# and dark, into tests/media/screenshots/.
# Run after a build: bash tests/media/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_media_mediaviewer tst_media_downloads
run_screens - 1440x900 "$build/tests/media/tst_media_mediaviewer" \
    threePhotosPageAndResize mixedPictureAndVideo unsupportedFile emptyLists imageMenu
run_screens - 1440x900 "$build/tests/media/tst_media_downloads" downloadRunsPausesAndFinishes
ls -1 "$out"
