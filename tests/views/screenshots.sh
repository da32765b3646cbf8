#!/usr/bin/env bash
# Renders the sheets of src/views, the sidebar and the post grid (the main window at 1280x800 and
# 800x600, the tiles, the site menu, the backup panel and the alerts of its export) and the site
# avatars under Xvfb, light and dark, into tests/views/screenshots/ (the main window and its
# sheets also as Tindrel, into tindrel/).
# Run after a build: bash tests/views/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
cmake --build "$build" --target tst_views_myarticlegrid tst_views_importarticlessitepicker tst_views_aggregationsettings \
    tst_views_viewscreens tst_views_appsidebarview tst_views_avatarview
run_screens - 1280x800 "$build/tests/views/tst_views_importarticlessitepicker" rowsChooseAndCancel
for scheme in light dark; do
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_aggregationsettings" screenshot
    run_screens $scheme 1600x1000 "$build/tests/views/tst_views_viewscreens"
    screens_out="$out/tindrel" run_screens $scheme 1600x1000 "$(as_tindrel "$build/tests/views/tst_views_viewscreens")"
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_appsidebarview" exportPanelWarnsOfThePrivateKey
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_appsidebarview" exportConfirmsThenRefusesASecondTime
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_appsidebarview" rowShowsAFailedPublishUntilOneGoesThrough
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_appsidebarview" rowShowsAFailedBuildAndNothingIsPublished
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_avatarview" viewsShowTheSites
    run_screens $scheme 1280x800 "$build/tests/views/tst_views_myarticlegrid" sendByEmailSaysWhenNoMailProgramAnswers
done
ls -1 "$out"
