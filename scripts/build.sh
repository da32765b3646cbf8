#!/usr/bin/env bash
# Configures and builds Vorlet into build/ (or $VORLET_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VORLET_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" --parallel "${VORLET_JOBS:-$(nproc)}"
