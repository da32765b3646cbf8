#pragma once

#include "provider.h"

#include <bitswap/bitswapengine.h>
#include <dht/dhtengine.h>
#include <naming/ipnsrecord.h>
#include <naming/namesystem.h>
#include <repo/repo.h>

#include <platform/result.h>

#include <QList>
#include <QSet>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace IpfsNode {

// The node's part in the network above the swarm: bitswap and the DHT on one message
// interface, the DHT bootstrapped in the background, and what the node adds and pins provided
// as "Reprovider.Strategy" says, at once and again on a schedule. The routing table is
// refreshed on a schedule and whenever it runs low, from the bootstrap peers and the DHT servers
// connected; announcements and names that could not be put into the DHT are tried again as soon
// as peers enter the table. The commands and the gateway reach the network through it.
class NodeNetwork final
{
public:
    using Clock = P2p::MessageNetwork::Clock;

    struct Options
    {
        QList<P2p::PeerInfo> bootstrapPeers;
        Dht::Engine::Mode mode = Dht::Engine::Mode::Server;
        std::chrono::milliseconds reprovideInterval{std::chrono::hours(12)};
        Provider::Strategy provideStrategy = Provider::Strategy::All;
        std::chrono::milliseconds bootstrapTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds provideTimeout{std::chrono::seconds(60)};
        std::chrono::milliseconds provideRetryAfter{std::chrono::minutes(1)}; // doubled at each failure
        std::chrono::milliseconds pinCheckInterval{std::chrono::seconds(30)};
        // The records of this node's names are put into the DHT again this often, as they are
        // (their own end of life stays), and the routing table is refreshed.
        std::chrono::milliseconds republishInterval{std::chrono::hours(4)};
        std::chrono::milliseconds refreshInterval{std::chrono::minutes(30)};
        // The table is refreshed sooner when it holds fewer peers than this, looked at this often.
        int lowPeers = 10;
        std::chrono::milliseconds lowCheckInterval{std::chrono::minutes(1)};
        // What failed is tried again once peers entered the table, at most this often.
        std::chrono::milliseconds joinedRetryGap{std::chrono::seconds(5)};
    };

    NodeNetwork(P2p::MessageNetwork &network, Repo repo, Options options);
    ~NodeNetwork();
    Q_DISABLE_COPY_MOVE(NodeNetwork)

    // The bootstrap peers, "Routing.Type" ("dhtclient": client mode) and the "Reprovider" and
    // "Ipns" settings of a node configuration.
    static Options optionsFromConfig(const QJsonObject &config);

    // Starts bootstrapping and providing in the background; returns at once.
    void start();
    // The node is stopping: fetches and lookups under way end at once (failing as cancelled),
    // and the background work ends.
    void stop();

    // How long a reader of content (the gateway, `cat`, `block get`) waits for content or a
    // name this node lacks.
    static constexpr auto ReadTimeout = std::chrono::minutes(2);
    static constexpr auto NameTimeout = std::chrono::minutes(1);

    // The whole DAG below `cid` in the block store, fetched from the network where missing.
    [[nodiscard]] Vorlet::Result<> fetchDag(const Cid &cid, Clock::duration timeout);
    // The block `cid` alone, likewise.
    [[nodiscard]] Vorlet::Result<> fetchBlock(const Cid &cid, Clock::duration timeout);
    // Announces at once, in the background, that this node provides `root`, just added or pinned
    // (`pinned`), and the blocks below it, as far as the strategy covers them.
    void provide(const Cid &root, bool pinned);
    // Announces `cid`, and with `recursive` the blocks below it, whatever the strategy.
    void provideNow(const Cid &cid, bool recursive) { m_provider.announceNow(cid, recursive); }
    Provider::Strategy provideStrategy() const { return m_options.provideStrategy; }
    // The blocks were removed from the repository: they are no longer announced as held.
    void forgetProvided(const QList<Cid> &removed) { m_provider.forget(removed); }
    // The best valid record of the name the peer id holds, from the DHT.
    [[nodiscard]] Vorlet::Result<IpnsRecord> resolveRecord(const QByteArray &peerIdBytes, Clock::duration timeout);
    // The DHT as the name system's source of other peers' records, each lookup within `timeout`.
    NameSystem::RemoteRecords recordSource(Clock::duration timeout);
    // "/ipfs/..." and "/ipns/..." paths resolved as the node resolves them offline, with the names
    // and the blocks on the way fetched where missing.
    [[nodiscard]] Vorlet::Result<Cid> resolvePath(const QByteArray &text, Clock::duration timeout);
    // Puts the record of the peer id into the DHT. When that fails, the name's latest record is
    // put again once peers enter the routing table.
    [[nodiscard]] Vorlet::Result<> publishRecord(const QByteArray &peerIdBytes, const IpnsRecord &record,
                                                 Clock::duration timeout);

    // True once the first bootstrap round has ended (however it went).
    bool bootstrapped() const;

    Bitswap::Engine &bitswap() { return m_bitswap; }
    Dht::Engine &dht() { return m_dht; }

private:
    void work();
    void queueNewPins();
    // Puts the latest records of these names into the DHT.
    void republish(const QList<QByteArray> &ids);
    void republishNames();
    // Looks this node up from the bootstrap peers and the DHT servers connected now.
    void refreshTable();

    P2p::MessageNetwork &m_network;
    Repo m_repo;
    const Options m_options;
    Bitswap::Engine m_bitswap;
    Dht::Engine m_dht;
    Provider m_provider; // after the DHT, which it uses until it has stopped

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QSet<QByteArray> m_provided; // CID bytes of the pins announced since the start
    QSet<QByteArray> m_unpublished; // names whose last put into the DHT failed
    bool m_joined = false; // peers entered the routing table since the worker last looked
    bool m_bootstrapped = false;
    bool m_stopping = false;
    std::thread m_worker; // last: joined first
};

} // namespace IpfsNode
