#pragma once

#include <bitswap/bitswapengine.h>
#include <repo/blockstore.h>
#include <dht/dhtengine.h>

#include <platform/result.h>

namespace IpfsNode {

// Brings a whole DAG into the block store: level by level, every missing block of a level
// asked for at once over bitswap, first from the connected peers, then from the providers the
// DHT knows of the root. The blocks found with every block below them are remembered by the
// store until its next removal, and a later walk stops at them.
class DagFetcher final
{
public:
    using Clock = P2p::MessageNetwork::Clock;
    // How long the connected peers alone are given before the DHT is asked for providers.
    static constexpr auto ConnectedPeersFirst = std::chrono::seconds(3);
    static constexpr int Providers = 10;

    DagFetcher(BlockStore &store, Bitswap::Engine &bitswap, Dht::Engine *dht);

    // Every block below `root`, or the first that could not be had by the deadline.
    [[nodiscard]] Vorlet::Result<> fetch(const Cid &root, Clock::time_point deadline);
    // The one block, where the store lacks it.
    [[nodiscard]] Vorlet::Result<> fetchBlock(const Cid &cid, Clock::time_point deadline);

private:
    Vorlet::Result<> fetchBlocks(const Cid &root, const QList<Cid> &cids, Clock::time_point deadline);

    BlockStore &m_store;
    Bitswap::Engine &m_bitswap;
    Dht::Engine *m_dht;
    bool m_providersLooked = false;
    QList<P2p::PeerInfo> m_providers;
};

} // namespace IpfsNode
