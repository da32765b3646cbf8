#!/usr/bin/env bash
# Photographs the IPFS status panel (online and offline), its window, the Open IPFS Resource
# window and the key manager under Xvfb, light and dark, into tests/tools/screenshots/; then the
# tools road of walk.sh in the real application, in both editions, with the window manager's
# title bars, at each window.
# Run after a build: bash tests/tools/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screenshots-common.sh"
tests=(tst_tools_ipfsstatusview tst_tools_ipfsopenview tst_tools_vorletkeymanager)
cmake --build "$build" --target "${tests[@]}"
for scheme in light dark; do
    for test in "${tests[@]}"; do
        run_screens $scheme 1440x900 "$build/tests/tools/$test"
    done
done
photograph_walk "$here/walk.sh"
ls -1 "$out"
