#!/usr/bin/env bash
# Builds the fixture site (made through the site and article models) with both built-in
# templates, as the application's site rebuild does, and photographs its pages with headless
# Chromium at phone and desktop widths, light and dark, into tests/render/screenshots/.
# Run after a build: bash tests/render/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v chromium >/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y --no-install-recommends chromium
fi
cmake --build "$build" --target tst_render_builtinpages
VORLET_RENDER_OUTPUT="$work/site" QT_QPA_PLATFORM=offscreen "$build/tests/render/tst_render_builtinpages" >/dev/null

sandbox=()
if [ "$(id -u)" -eq 0 ]; then
    sandbox=(--no-sandbox)
fi
shoot() { # template page width height scheme name
    local profile="$work/profile-$RANDOM$RANDOM"
    local scheme=()
    if [ "$5" = dark ]; then
        scheme=(--blink-settings=preferredColorScheme=0)
    fi
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
        --hide-scrollbars "${scheme[@]}" --window-size="$3,$4" \
        --screenshot="$out/$1-$6-$3-$5.png" "file://$work/site/$1/$2" >/dev/null 2>&1
    rm -rf "$profile"
}

mkdir -p "$out"
article=6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B/index.html
for template in Plain Tindrel; do
    for width in 375 1280; do
        height=$([ "$width" = 375 ] && echo 1500 || echo 1000)
        for scheme in light dark; do
            shoot "$template" index.html "$width" "$height" "$scheme" index
            shoot "$template" "$article" "$width" "$height" "$scheme" article
        done
    done
    shoot "$template" archive.html 375 1000 light archive
done
ls -1 "$out"
