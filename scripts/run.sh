#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vorlet with its bundled IPFS node.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec "$build/bin/vorlet" "$@"
