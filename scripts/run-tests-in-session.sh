#!/usr/bin/env bash
# Runs inside dbus-run-session: unlocks a fresh keyring for the secret service, then CTest, then
# checks that no process dialled off this machine and that no test left a node or peer process
# of its own behind.
set -euo pipefail
build=$1
eval "$(echo -n vorlet-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
cd "$build"

# Every process of the run dials only this machine: the guard (tests/dialguard) refuses any
# other address and names it in the log, and a line there fails the run. Sanitizer runtimes
# are told that it is loaded before them.
guard=$build/tests/dialguard/libvorlet_dialguard.so
if [ ! -f "$guard" ]; then
    echo "The dial guard is not built: $guard"
    exit 1
fi
dial_log=${VORLET_TEST_RUN_HOME:-$HOME}/dials-off-machine.log
rm -f "$dial_log"
export LD_PRELOAD="$guard${LD_PRELOAD:+ $LD_PRELOAD}" VORLET_DIAL_LOG="$dial_log"
export ASAN_OPTIONS="verify_asan_link_order=0 ${ASAN_OPTIONS:-}"

# Each test runs once: a failure fails the run, and nothing is given a second try.
# VORLET_CTEST_ARGS narrows a run while developing (for example "-R store/").
status=0
ctest --output-on-failure --parallel "${VORLET_JOBS:-$(nproc)}" --timeout 900 ${VORLET_CTEST_ARGS:-} || status=$?

if [ -s "$dial_log" ]; then
    echo "Dials off this machine, refused:"
    sed 's/^/  /' "$dial_log"
    [ "$status" -ne 0 ] || status=1
fi

# Processes started under this run's home (test.sh names it in VORLET_TEST_RUN_HOME, and every
# test's temporary home lies inside it) that are still there: the bundled node program and the
# JavaScript peers. Each one is named, killed, and fails the run.
run_home=${VORLET_TEST_RUN_HOME:-$HOME}
leftovers() {
    local pid exe args
    for pid in $(pgrep -f 'ipfs-|\.mjs' || true); do
        [ "$pid" = "$$" ] && continue
        [ -r "/proc/$pid/environ" ] || continue
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -q "=$run_home" || continue
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        case "$exe" in
            */ipfs-*|*/node|*/nodejs) ;;
            *) continue ;;
        esac
        args=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
        echo "$pid $args"
    done
}
left=$(leftovers)
if [ -n "$left" ]; then
    echo "Processes left behind by the tests (killed now):"
    echo "$left" | while read -r pid args; do
        env_line=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -E '^(IPFS_PATH|HOME)=' | tr '\n' ' ' || true)
        echo "  $pid: $args($env_line)"
        kill -TERM "$pid" 2>/dev/null || true
    done
    sleep 2
    # Listed again: a pid that ended on the TERM may belong to another process by now.
    leftovers | while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
