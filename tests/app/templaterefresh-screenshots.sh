#!/usr/bin/env bash
# Photographs a site's sidebar row marked after a rebuild that a broken page template stopped,
# under Xvfb, light and dark, into tests/app/screenshots/.
# Run after a build: bash tests/app/templaterefresh-screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_app_templaterefreshnotices
for scheme in light dark; do
    run_screens $scheme 1280x800 "$build/tests/app/tst_app_templaterefreshnotices"
done
ls -1 "$out" | grep '^sidebar-row-template'
