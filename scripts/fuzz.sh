#!/usr/bin/env bash
# Builds the fuzzing harnesses (tests/fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $VORLET_FUZZ_BUILD_DIR), then runs each for
# SECONDS (60 unless given), up to $VORLET_FUZZ_JOBS (4) at once, starting from its seed corpus
# (tests/fuzz/corpus/<name>/). Fails when a harness crashes, reports a memory fault or undefined
# behaviour, takes more than 2 s on one input, or allocates more than 100 MB at once (the whole
# process may hold up to 1 GB: AddressSanitizer's shadow and its quarantine of freed memory
# alone take a few hundred MB of a run). New inputs go to
# build-fuzz/corpus/<name>/, what a failure found to build-fuzz/findings/<name>/ with its log
# beside it. Names after SECONDS pick the harnesses (all by default).
# Usage: scripts/fuzz.sh [SECONDS [NAME...]]
# Not part of CI's build: it needs clang 14 and its runtimes (clang, libclang-rt-14-dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
jobs=${VORLET_FUZZ_JOBS:-4}
for tool in clang++ ; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh needs $tool (Debian: clang, libclang-rt-14-dev)"; exit 1; }
done

# Debian's clang 14 checks the function type of every indirect call under -fsanitize=function,
# which the coroutines' resume calls fail; every other check of UBSan stays on.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DVORLET_FUZZ=ON -DVORLET_BUILD_BENCHMARKS=OFF >/dev/null
mapfile -t all < <(cd "$root/tests/fuzz" && ls fuzz_*.cpp | sed -e 's/^fuzz_//' -e 's/\.cpp$//')
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
cmake --build "$build" --parallel "${VORLET_JOBS:-4}" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# One harness: its corpus, its findings, its log and libFuzzer's exit status.
run() {
    local name=$1 corpus=$build/corpus/$1 findings=$build/findings/$1 code=0
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=2 -malloc_limit_mb=100 -rss_limit_mb=1024 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$root/tests/fuzz/corpus/$name" >"$findings/log" 2>&1 || code=$?
    echo "$code" >"$findings/status"
}
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run "$name" &
done
wait
status=0
for name in "${names[@]}"; do
    log=$build/findings/$name/log
    if [ "$(cat "$build/findings/$name/status")" = 0 ]; then
        echo "fuzz_$name: $(grep -m1 -oE 'number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?') runs, nothing found"
    else
        echo "fuzz_$name FAILED: $(grep -m1 -E 'ERROR: |runtime error|property broken|Timeout|out-of-memory' "$log" || echo 'see the log')"
        echo "    log and input: $build/findings/$name/"
        status=1
    fi
done
exit "$status"
