#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private D-Bus session with an
# unlocked keyring, so the tests meet a real secret service and never the user's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLET_BUILD_DIR:-$root/build}
# Builds, then makes the Debian package that the package test installs.
bash "$root/scripts/package.sh" "$@"
bash "$root/tests/walletconnect/npm-peers.sh" "$build/npm-walletconnect"
bash "$root/tests/ipfsnode/npm-peers.sh" "$build/npm-libp2p"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

exec dbus-run-session -- bash "$root/scripts/run-tests-in-session.sh" "$build"
