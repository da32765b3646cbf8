#!/usr/bin/env bash
# Installs the anchor's JavaScript importer into the build folder (the tests' installer), builds
# the benchmark and runs it: run.sh [articles ...] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VORLET_BUILD:-$root/build}
bash "$root/tests/npm-install.sh" "$build/npm-publishbench" '{"name":"publishbench","private":true,"type":"module"}' \
    ipfs-unixfs-importer blockstore-core
cmake --build "$build" -j"${VORLET_JOBS:-6}" --target bench_publish
exec "$build/benchmarks/publish/bench_publish" "$@"
