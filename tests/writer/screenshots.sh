#!/usr/bin/env bash
# Photographs the writer window of a post with a hero image, two pictures, audio and tags, and
# its tag and date popovers, light and dark, under Xvfb into tests/writer/screenshots/.
# Run after a build: bash tests/writer/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_writer_writerscreens
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/writer/tst_writer_writerscreens" screenshots
done
ls -1 "$out"
