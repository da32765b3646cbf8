#!/usr/bin/env bash
# Runs inside dbus-run-session: unlocks a fresh keyring for the secret service, then CTest.
set -euo pipefail
build=$1
eval "$(echo -n vorlet-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
cd "$build"
# VORLET_CTEST_ARGS narrows a run while developing (for example "-R store/"). A test that fails is
# run once more: programs with web views have crashed now and then at exit, after every test of
# theirs had passed, and the only memory faults an address-sanitizer build finds in them lie inside
# the web engine; a failure that comes back fails the run, and the first one stays in the log.
ctest --output-on-failure --parallel "${VORLET_JOBS:-$(nproc)}" --timeout 900 --repeat until-pass:2 ${VORLET_CTEST_ARGS:-}
