#!/usr/bin/env bash
# Builds the fixture site of the accessibility test (the site rebuild's own build, with a post
# whose title is one long word) with both built-in templates and photographs its pages with
# headless Chromium at desktop and 360 px phone widths, light and dark, into
# tests/render/screenshots/. Needs chromium and node (scripts/setup.sh, tests/render/npm-peers.sh).
# Run after a build: bash tests/render/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VORLET_BUILD_DIR:-$root/build}}
out="$here/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target tst_render_accessibility
bash "$here/npm-peers.sh" "$build/npm-render"
VORLET_NPM_PEERS="$build/npm-render" VORLET_RENDER_OUTPUT="$work/site" QT_QPA_PLATFORM=offscreen \
    "$build/tests/render/tst_render_accessibility" pagesReadOnEveryScreen:Plain-own-colour \
    pagesReadOnEveryScreen:Tindrel-own-colour >/dev/null || true
[ -d "$work/site/Plain" ] && [ -d "$work/site/Tindrel" ] || { echo "the fixture site was not built" >&2; exit 1; }

rm -f "$out"/*.png
mkdir -p "$out"
python3 - "$work" "$out" <<'PY'
import json, sys
work, out = sys.argv[1], sys.argv[2]
pages = {"index": "index.html", "article": "6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B/index.html",
         "longtitle": "C0FFEE00-1234-4ABC-8DEF-000000000001/index.html", "archive": "archive.html"}
urls, shots = [], {}
for template in ("Plain", "Tindrel"):
    for name, page in pages.items():
        url = f"file://{work}/site/{template}/{page}"
        urls.append(url)
        shots[url] = f"{out}/{template}-{name}"
views = [{"width": w, "height": h, "scheme": s, "axe": False}
         for (w, h) in ((1280, 1000), (360, 1500)) for s in ("light", "dark")]
json.dump({"views": views, "pages": urls, "screenshots": shots}, open(f"{work}/job.json", "w"))
PY
# In a network namespace of its own, as the test runs it: the browser reaches no server.
netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns+=(--map-root-user)
"${netns[@]}" node "$here/pagecheck/pagecheck.mjs" "$(command -v chromium)" \
    "$build/npm-render/node_modules/axe-core/axe.min.js" "$work/profile" "$work/job.json" >/dev/null
ls -1 "$out"
