#!/usr/bin/env bash
# Installs the JavaScript libp2p peer of the swarm tests into the build folder (never
# committed). Without node or the registry nothing is installed and those tests skip.
set -uo pipefail
dest=$1
command -v node >/dev/null && command -v npm >/dev/null || exit 0
if [ -d "$dest/node_modules/libp2p" ] && [ -d "$dest/node_modules/@chainsafe/libp2p-noise" ] \
    && [ -d "$dest/node_modules/@chainsafe/libp2p-yamux" ] && [ -d "$dest/node_modules/@libp2p/tcp" ] \
    && [ -d "$dest/node_modules/@libp2p/identify" ] && [ -d "$dest/node_modules/@libp2p/ping" ]; then
    exit 0
fi
mkdir -p "$dest"
cd "$dest" || exit 0
[ -f package.json ] || echo '{"name":"vorlet-libp2p-peers","private":true,"type":"module"}' > package.json
npm install --no-audit --no-fund --silent libp2p@3 @chainsafe/libp2p-noise@17 @chainsafe/libp2p-yamux@8 \
    @libp2p/tcp@11 @libp2p/identify@4 @libp2p/ping@3 @libp2p/crypto @libp2p/peer-id @multiformats/multiaddr >npm.log 2>&1 \
    || echo "npm libp2p peer not installed (see $dest/npm.log); its tests skip"
exit 0
