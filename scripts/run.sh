#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application with its bundled IPFS node: the
# "Tindrel" edition, or the "vorlet" one with VORLET_EDITION=vorlet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
edition=${VORLET_EDITION:-Tindrel}
case "$edition" in
    Tindrel|vorlet) ;;
    *) echo "VORLET_EDITION is Tindrel or vorlet, not '$edition'" >&2; exit 2 ;;
esac
bash "$root/scripts/build.sh"
exec "$build/bin/$edition" "$@"
