#!/usr/bin/env bash
# Renders the site editing sheets under Xvfb, light and dark, into tests/sheets/screenshots/ (the
# new-site sheet also as Tindrel, into tindrel/).
# Run after a build: bash tests/sheets/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
tests=(createvorletview myvorleteditview myarticlesettingsview myvorletinfoview myvorletcustomcodeview mintsettingsview)
cmake --build "$build" --target "${tests[@]/#/tst_sheets_}"
for test in "${tests[@]}"; do
    run_screens - 1280x800 "$build/tests/sheets/tst_sheets_$test"
done
# The new-site sheet takes the edition's form: as Tindrel too, into screenshots/tindrel/.
screens_out="$out/tindrel" run_screens - 1280x800 "$(as_tindrel "$build/tests/sheets/tst_sheets_createvorletview")" screenshots
ls -1 "$out"
