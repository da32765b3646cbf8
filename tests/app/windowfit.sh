#!/usr/bin/env bash
# The window-fit test (tst_app_windowfit) on a display of 1024 by 700 with a window manager, so
# that each window's frame counts as a user's desktop draws it.
#
#   windowfit.sh TEST_PROGRAM [TEST ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${WINDOWFIT_DISPLAY_STARTED:-}" ]; then
    export WINDOWFIT_DISPLAY_STARTED=1
    exec xvfb-run -a -s "-screen 0 1024x700x24 -nolisten tcp" bash "$0" "$@"
fi

# shellcheck source=tests/windowmanager.sh
source "$here/../windowmanager.sh"
folder=$(mktemp -d)
trap 'stop_window_manager; rm -rf "$folder"' EXIT
start_window_manager "$folder"
status=0
QT_QPA_PLATFORM=xcb VORLET_WINDOWFIT_FRAMED=1 "$@" || status=$?
exit $status
