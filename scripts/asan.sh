#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer into
# build-asan/ (or $VORLET_ASAN_BUILD_DIR), runs the whole suite the way test.sh runs it, and fails
# when any process of the run, the node programs the tests start included, reported an error or
# a leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_ASAN_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/setup.sh"
# Line tables are enough for the reports and keep the folder small.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DVORLET_SANITIZE=ON -DVORLET_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "${VORLET_JOBS:-$(nproc)}"
bash "$root/tests/walletconnect/npm-peers.sh" "$build/npm-walletconnect"
bash "$root/tests/ipfsnode/npm-peers.sh" "$build/npm-libp2p"

# Left out:
# - package/debian installs the package system-wide; the package users install is the plain
#   build's (scripts/package.sh), not this one, so there is none here to install.
excluded=(package/debian)

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# ASan's and LSan's reports go to files of their own (child processes' too, whatever those do
# with their output). GCC's UBSan runtime writes its reports to standard error only, so the
# first one ends its process (a test fails, or its node program dies) and the test output is
# searched for reports as well. The leak suppressions name libraries outside this tree only.
export ASAN_OPTIONS="log_path=$reports/san detect_leaks=1 halt_on_error=1 check_initialization_order=1 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/asan-leaks.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="log_path=$reports/san print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
status=0
VORLET_NO_BUILD=1 VORLET_BUILD_DIR="$build" \
    VORLET_CTEST_ARGS="-E ^($(IFS='|'; echo "${excluded[*]}"))\$ ${VORLET_CTEST_ARGS:-}" \
    bash "$root/scripts/test.sh" || status=$?
output="$build/Testing/Temporary/LastTest.log"
if compgen -G "$reports/san.*" >/dev/null || grep -qE 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$output" 2>/dev/null; then
    echo "Sanitizer reports:"
    for report in "$reports"/san.*; do
        [ -f "$report" ] || continue
        echo "== $report"
        cat "$report"
    done
    grep -nE -A12 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$output" 2>/dev/null || true
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
