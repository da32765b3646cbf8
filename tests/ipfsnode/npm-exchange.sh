#!/usr/bin/env bash
# Installs the JavaScript peers of the exchange tests (libp2p with kad-dht and bitswap) into the
# build folder (never committed). Without node or the registry nothing is installed and those
# tests skip.
set -uo pipefail
dest=$1
command -v node >/dev/null && command -v npm >/dev/null || exit 0
if [ -d "$dest/node_modules/@libp2p/kad-dht" ] && [ -d "$dest/node_modules/helia" ] \
    && [ -d "$dest/node_modules/ipfs-unixfs-exporter" ] && [ -d "$dest/node_modules/ipns" ]; then
    exit 0
fi
mkdir -p "$dest"
cd "$dest" || exit 0
# undici 8 (pulled in by the HTTP parts of libp2p, which these peers never use) needs a newer
# Node than Debian's; version 6 loads on it.
[ -f package.json ] || echo '{"name":"vorlet-exchange-peers","private":true,"type":"module","overrides":{"undici":"^6.23.0"}}' > package.json
npm install --no-audit --no-fund --silent libp2p@3 @chainsafe/libp2p-noise@17 @chainsafe/libp2p-yamux@8 \
    @libp2p/tcp@11 @libp2p/identify@4 @libp2p/ping@3 @libp2p/crypto @libp2p/peer-id \
    @multiformats/multiaddr @libp2p/kad-dht@16 helia@7 @helia/libp2p@2 @helia/bitswap@4 blockstore-core ipfs-unixfs-importer \
    ipfs-unixfs-exporter ipns multiformats >npm.log 2>&1 \
    || echo "npm exchange peers not installed (see $dest/npm.log); their tests skip"
exit 0
