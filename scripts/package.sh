#!/usr/bin/env bash
# Builds the Debian package from this source tree: build/vorlet_<version>_<arch>.deb, then checks
# it with lintian when that is installed. Install it with: sudo apt install ./build/vorlet_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$@"
cd "$build"
rm -f vorlet_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls "$build"/vorlet_*.deb)
if command -v lintian >/dev/null; then
    # Errors fail the build; warnings are printed.
    lintian --fail-on error "$deb"
fi
echo "$deb"
