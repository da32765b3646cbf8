#!/usr/bin/env bash
# Installs the JavaScript peers of the wallet-connection tests into the build folder (never
# committed). Without node or the registry nothing is installed and those tests skip.
set -uo pipefail
dest=$1
command -v node >/dev/null && command -v npm >/dev/null || exit 0
if [ -d "$dest/node_modules/@walletconnect/utils" ] && [ -d "$dest/node_modules/@walletconnect/relay-auth" ] && [ -d "$dest/node_modules/@walletconnect/sign-client" ]; then
    exit 0
fi
mkdir -p "$dest"
cd "$dest" || exit 0
[ -f package.json ] || echo '{"name":"vorlet-walletconnect-peers","private":true}' > package.json
npm install --no-audit --no-fund --silent @walletconnect/relay-auth@1 @walletconnect/utils@2.11.0 @walletconnect/sign-client@2.11.0 >npm.log 2>&1 \
    || echo "npm peers not installed (see $dest/npm.log); their tests skip"
exit 0
