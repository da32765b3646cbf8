#!/usr/bin/env bash
# Photographs the template browser with each built-in template, article and index previews,
# light and dark, under Xvfb into tests/templates/screenshots/.
# Run after a build: bash tests/templates/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_templates_templatebrowser
for scheme in light dark; do
    run_screens $scheme 1600x1000 "$build/tests/templates/tst_templates_templatebrowser" screenshots
done
ls -1 "$out"
