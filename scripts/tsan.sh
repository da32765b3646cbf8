#!/usr/bin/env bash
# Builds the node's network tests (p2p, relays, AutoNAT, hole punching, bitswap, DHT, the node
# network) and the platform (the thread pool hand-offs among them), a post's text (read on any
# thread, dropped on its own), IPFS client, local API, store, site build, following and published
# folder tests with ThreadSanitizer into build-tsan/ (or
# $VORLET_TSAN_BUILD_DIR), runs them the way test.sh runs the suite, and fails when any process
# of the run, the node programs the tests start included, reported a race.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_TSAN_BUILD_DIR:-$root/build-tsan}
bash "$root/scripts/setup.sh"
# Line tables are enough for the reports and keep the folder small.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DVORLET_SANITIZE=thread -DVORLET_BUILD_BENCHMARKS=OFF
node_tests=(swarm swarmfuzz bitswap dht network nodenetwork relay autonat dcutr)
targets=(ipfsnode vorlet_dialguard tst_model_articlebody)
for type in "${node_tests[@]}"; do targets+=("tst_ipfsnode_$type"); done
# Not the published folders' window: its web view runs Chromium's threads, which start and end
# outside anything the runtime can follow, and it reports them as leaked now and then.
without_web_views=tst_folders_pfdashboardwindow
mapfile -t -O "${#targets[@]}" targets < <(ninja -C "$build" -t targets all \
    | grep -oE '^tst_(platform|ipfs|api|store|sitebuild|following|folders)_[a-z]+' | grep -vx "$without_web_views" | sort -u)
cmake --build "$build" --parallel "${VORLET_JOBS:-$(nproc)}" --target "${targets[@]}"
# The JavaScript peers the relay and hole punching tests meet.
bash "$root/tests/ipfsnode/npm-peers.sh" "$build/npm-libp2p"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Qt comes from Debian, built without ThreadSanitizer: the memory its own library allocates,
# copies and frees is not followed, only what our code does.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 second_deadlock_stack=1 log_path=$reports/race ${TSAN_OPTIONS:-}"
status=0
VORLET_NO_BUILD=1 VORLET_BUILD_DIR="$build" \
    VORLET_CTEST_ARGS="-R ^(ipfsnode/($(IFS='|'; echo "${node_tests[*]}"))\$|model/articlebody\$|platform/|ipfs/|api/|store/|sitebuild/|following/|folders/) -E ^folders/pfdashboardwindow\$ ${VORLET_CTEST_ARGS:-}" \
    bash "$root/scripts/test.sh" || status=$?
if compgen -G "$reports/race.*" >/dev/null; then
    echo "ThreadSanitizer reports:"
    for report in "$reports"/race.*; do
        echo "== $report"
        cat "$report"
    done
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
