#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private D-Bus session with an
# unlocked keyring, so the tests meet a real secret service and never the user's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
# VORLET_NO_BUILD=1: the build folder is ready (scripts/tsan.sh builds only the targets it runs).
# Otherwise this builds, then makes the Debian package that the package test installs.
if [ -z "${VORLET_NO_BUILD:-}" ]; then
    bash "$root/scripts/package.sh" "$@"
    # The package test's clean Debian root, made once; it needs the registry, the tests do not.
    bash "$root/tests/package/clean-root.sh" "$build"
    bash "$root/tests/walletconnect/npm-peers.sh" "$build/npm-walletconnect"
    bash "$root/tests/render/npm-peers.sh" "$build/npm-render"
    bash "$root/tests/ipfsnode/npm-peers.sh" "$build/npm-libp2p"
    bash "$root/tests/ipfsnode/npm-reference.sh" "$build/npm-reference"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Every test's temporary files lie under this home too, so the end of the run can tell the
# processes it started from anyone else's.
export HOME="$home" VORLET_TEST_RUN_HOME="$home" TMPDIR="$home/tmp"
export XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# Open to other users as /tmp is: a test acts as another user on a socket in its folder.
chmod 0755 "$home"
mkdir -p -m 1777 "$TMPDIR"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# Not exec: the home is removed when the run ends.
dbus-run-session -- bash "$root/scripts/run-tests-in-session.sh" "$build"
