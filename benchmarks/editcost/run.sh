#!/usr/bin/env bash
# What an edit costs, each row beside its reference in one run: one edited post published at
# 1,000 and 5,000 posts through the app's build and the node (bench_publish, beside hugo and
# the JavaScript add), the first and second rebuild on the disk and on tmpfs with the memory left
# after four builds (bench_sitebuild, beside hugo), then the node's own rows where their
# benchmarks are there (VORLET_BENCH_NODE_ROWS: folders of benchmarks/ with a run.sh, empty for none; those
# missing are named and skipped). Both sides of every row run on the same processors
# (VORLET_BENCH_CPUS, 4 of them by default, through taskset); the machine's load, the processors
# and the file systems are printed first, the rows with their goals last. The full output of each
# benchmark goes to the work folder, which is kept and named at the end.
#
#   benchmarks/editcost/run.sh [build dir]
#       (VORLET_BENCH_RUNS: runs of each row, 3; VORLET_BENCH_CPUS: a taskset list, 4-7;
#        VORLET_BENCH_SIZES: "1000 5000"; VORLET_NO_BUILD=1: the benchmarks are built already)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${VORLET_BENCH_RUNS:-3}
cpus=${VORLET_BENCH_CPUS:-4-7}
sizes=${VORLET_BENCH_SIZES:-1000 5000}
node_rows=${VORLET_BENCH_NODE_ROWS-gateway nodeedit nodestop nodeattachment}
out=$(mktemp -d "${TMPDIR:-/tmp}/editcost-XXXXXX")

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
pinned() { taskset -c "$cpus" "$@"; }

echo "== $(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(nproc) processors, both sides on processors $cpus, $runs runs each"
echo "load average: $(loadavg)"
echo "file systems: disk $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 " (" $1 ")" }')," \
    "memory $(df -T /dev/shm | awk 'NR == 2 { print $2 }')"

# The anchor's JavaScript importer (as benchmarks/publish/run.sh installs it) and the benchmarks.
bash "$root/tests/npm-install.sh" "$build/npm-publishbench" '{"name":"publishbench","private":true,"type":"module"}' \
    ipfs-unixfs-importer blockstore-core >/dev/null
if [ -z "${VORLET_NO_BUILD:-}" ]; then
    cmake --build "$build" -j"${VORLET_JOBS:-3}" --target bench_publish bench_sitebuild >/dev/null
fi

echo
echo "-- one edited post, built, added and published ($(loadavg))"
# shellcheck disable=SC2086
pinned "$build/benchmarks/publish/bench_publish" $sizes --runs "$runs" >"$out/publish.txt" 2>&1
grep -E '^(articles|vorlet|anchor|ratio|  )' "$out/publish.txt"

echo
echo "-- first and second rebuild, memory after four builds ($(loadavg))"
# shellcheck disable=SC2086
pinned "$build/benchmarks/sitebuild/bench_sitebuild" $sizes --runs "$runs" --builds 4 >"$out/sitebuild.txt" 2>&1
grep -E '^(disk|tmpfs), articles|^vorlet|^hugo|^ratio' "$out/sitebuild.txt"

for row in $node_rows; do
    script=$root/benchmarks/$row/run.sh
    echo
    if [ ! -f "$script" ]; then
        echo "-- $row: no benchmarks/$row/run.sh here, skipped"
        continue
    fi
    echo "-- $row ($(loadavg))"
    VORLET_BENCH_RUNS=$runs bash "$script" "$build" >"$out/$row.txt" 2>&1 || echo "($row failed: see $out/$row.txt)"
    tail -n 40 "$out/$row.txt"
done

echo
echo "== the rows beside their goals (medians of $runs runs; load now $(loadavg))"
awk -v goal=0.5 '
    /^articles:/ { size = $2; sub(",", "", size) }
    /^vorlet:/ && size { ours[size] = $2; written[size] = $0; sub(/.* files, /, "", written[size]) }
    /^anchor:/ && size { theirs[size] = $2 }
    END {
        for (size in ours) {
            line = sprintf("edit, %5d posts: %6.3f s", size, ours[size])
            if (size in theirs) line = line sprintf(" beside %6.3f s (hugo + add -r)", theirs[size])
            if (size == 5000) line = line sprintf("; goal <= %.1f s: %s", goal, ours[size] <= goal ? "met" : "NOT met")
            print line " (" written[size] ")"
        }
    }' "$out/publish.txt" | sort -t, -k2 -n
awk '
    $1 == "disk" || $1 == "tmpfs" {
        if (NF < 7) next
        printf "%-5s %5d posts: first %6.3f s, second %6.3f s, hugo %6.3f s: first %.2f x (goal 0.5: %s), second %.2f x (goal 0.3: %s)\n",
            $1, $2, $3, $4, $5, $6, $6 <= 0.5 ? "met" : "NOT met", $7, $7 <= 0.3 ? "met" : "NOT met"
    }' "$out/sitebuild.txt"
awk '
    /^=== / { place = $2; sub(":", "", place) }
    /^(disk|tmpfs), articles:/ { size = $3; sub(",", "", size) }
    /^vorlet memory:/ { printf "memory, %s %5d posts: %s MiB after the first build, %s after four: %s (goal 1.2 x: %s)\n",
                        place, size, $3, $11, $(NF - 1) " x", ($(NF - 1) + 0) <= 1.2 ? "met" : "NOT met" }' "$out/sitebuild.txt"
echo "full output: $out"
