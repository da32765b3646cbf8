#!/usr/bin/env bash
# The JavaScript peers of the node's network tests (libp2p with the DHT and bitswap):
# npm-peers.sh FOLDER
# undici 8 (pulled in by the HTTP parts of libp2p, which these peers never use) needs a newer
# Node than Debian's; version 6 loads on it.
exec bash "$(dirname "$0")/../npm-install.sh" "$1" \
    '{"name":"vorlet-libp2p-peers","private":true,"type":"module","overrides":{"undici":"^6.23.0"}}' \
    libp2p@3 @chainsafe/libp2p-noise@17 @chainsafe/libp2p-yamux@8 @libp2p/tcp@11 @libp2p/identify@4 \
    @libp2p/ping@3 @libp2p/crypto @libp2p/peer-id @multiformats/multiaddr @libp2p/kad-dht@16 helia@7 \
    @helia/libp2p@2 @helia/bitswap@4 blockstore-core ipfs-unixfs-importer ipfs-unixfs-exporter ipns \
    multiformats @ipld/car @ipld/dag-pb it-to-buffer @libp2p/autonat@3 @libp2p/circuit-relay-v2@4 \
    @libp2p/dcutr@3
