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
bash "$root/tests/render/npm-peers.sh" "$build/npm-render"
bash "$root/tests/ipfsnode/npm-peers.sh" "$build/npm-libp2p"
bash "$root/tests/ipfsnode/npm-reference.sh" "$build/npm-reference"

# Left out: package/debian installs the package system-wide; the package users install is the
# plain build's (scripts/package.sh), not this one, so there is none here to install.
excluded=(package/debian)
# Run with the web engine's leaks suppressed as well (scripts/asan-webengine-leaks.supp): the
# tests whose web pages end while they run. The web engine's Chromium, built without ASan, keeps
# allocations of its pages until the process ends. That suppression would also cover a leak of
# ours made in a call from the web engine, so only these tests have it; ASan, UBSan and every
# other leak still fail them. The other tests with web views run with the common suppressions.
web_pages=(folders/pfdashboardwindow media/downloads media/downloadslinks views/scriptbridge writer/writerpreview
           writer/writerwindow templates/templatebrowser app/appcontent app/appmenus app/quitguard app/walk app/windowfit app/windowfit-framed
           app/walk-tindrel tools/walk tools/walk-tindrel)
# Run with full unwinding of each allocation's stack: the tests that play video, whose leaks of
# Qt Multimedia (asan-leaks.supp) show the frames they are suppressed by only so.
full_unwind=(media/mediaviewer)
# Run without leak detection: the leak check's stop-the-world scan crashes ("Tracer caught
# signal 11") on the thread-local storage of the GStreamer plugins that play its media; without
# that scan it would take what they keep there for leaks. ASan and UBSan still check them.
without_leak_check=(quickshare/screens)

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Libraries stay loaded until their process ends (tests/keeploaded/keeploaded.cpp), so that
# what a closed library still held is neither taken for a leak nor left without a name.
keep_loaded=$build/tests/keeploaded/libvorlet_keeploaded.so
if [ ! -f "$keep_loaded" ]; then
    echo "The library that keeps libraries loaded is not built: $keep_loaded"
    exit 1
fi
export LD_PRELOAD="$keep_loaded${LD_PRELOAD:+ $LD_PRELOAD}"
# ASan's and LSan's reports go to files of their own (child processes' too, whatever those do
# with their output). GCC's UBSan runtime writes its reports to standard error only, so the
# first one ends its process (a test fails, or its node program dies) and the test output is
# searched for reports as well. The leak suppressions name libraries outside this tree only.
# The size check of deletes is off: the web engine's Chromium fails it in every page teardown,
# also in the application the tests start; in our code the usual cause of that fault, a delete
# through a base without a virtual destructor, is caught by -Wdelete-non-virtual-dtor (-Wall).
export ASAN_OPTIONS="log_path=$reports/san log_exe_name=1 detect_leaks=1 halt_on_error=1 check_initialization_order=1 \
new_delete_type_mismatch=0 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/asan-leaks.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="log_path=$reports/san print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
pattern() { local IFS='|'; echo "^($*)\$"; }
status=0
# One pass of test.sh: the variables given (sanitizer options, the tests CTest picks) on top of
# the above; its CTest log goes on the run's.
pass() {
    env "$@" VORLET_NO_BUILD=1 VORLET_BUILD_DIR="$build" bash "$root/scripts/test.sh" || status=$?
    cat "$build/Testing/Temporary/LastTest.log" >>"$reports/tests.log" 2>/dev/null || true
}
pass VORLET_CTEST_ARGS="-E $(pattern "${excluded[@]}" "${web_pages[@]}" "${full_unwind[@]}" \
    "${without_leak_check[@]}") ${VORLET_CTEST_ARGS:-}"
cat "$root/scripts/asan-leaks.supp" "$root/scripts/asan-webengine-leaks.supp" >"$reports/web-pages.supp"
pass LSAN_OPTIONS="$LSAN_OPTIONS suppressions=$reports/web-pages.supp" \
    VORLET_CTEST_ARGS="-R $(pattern "${web_pages[@]}") ${VORLET_CTEST_ARGS:-}"
pass ASAN_OPTIONS="$ASAN_OPTIONS fast_unwind_on_malloc=0" \
    VORLET_CTEST_ARGS="-R $(pattern "${full_unwind[@]}") ${VORLET_CTEST_ARGS:-}"
pass ASAN_OPTIONS="$ASAN_OPTIONS detect_leaks=0" \
    VORLET_CTEST_ARGS="-R $(pattern "${without_leak_check[@]}") ${VORLET_CTEST_ARGS:-}"
output="$reports/tests.log"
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
