#!/usr/bin/env bash
# Installs the npm packages some tests use as their peers into a folder of the build (never
# committed): npm-install.sh FOLDER PACKAGE_JSON PACKAGE... Nothing is done when the same
# manifest and packages were installed there before. Without node or the registry nothing is
# installed and those tests skip.
set -uo pipefail
dest=$1 manifest=$2
shift 2
# An empty folder would install into the current one (cd "" stays where it is): the source tree.
[ -n "$dest" ] || { echo "npm-install.sh: no folder to install into" >&2; exit 2; }
command -v node >/dev/null && command -v npm >/dev/null || exit 0
stamp="$dest/.installed"
wanted="$manifest $*"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi
mkdir -p "$dest"
cd "$dest" || exit 0
echo "$manifest" > package.json
if npm install --no-audit --no-fund --silent "$@" >npm.log 2>&1; then
    echo "$wanted" > .installed
else
    echo "npm packages of $(basename "$dest") not installed (see $dest/npm.log); their tests skip"
fi
exit 0
