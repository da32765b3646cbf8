#pragma once

#include "dhtmessage.h"
#include "providerstore.h"
#include "recordstore.h"
#include "routingtable.h"

#include <formats/cid.h>
#include <p2p/swarm/messagenetwork.h>

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace IpfsNode::Dht {

// The Kademlia DHT over the swarm's message interface. In server mode it answers FIND_NODE,
// GET_PROVIDERS, ADD_PROVIDER, GET_VALUE, PUT_VALUE and PING; in both modes it looks up peers,
// providers and IPNS records iteratively: alpha queries under way at once, each with its own
// time-out, the next one asked as soon as any answers. Connected peers that say they serve the
// DHT enter the routing table as they say so.
class Engine final
{
public:
    using Clock = P2p::MessageNetwork::Clock;
    enum class Mode { Client, Server };

    struct Options
    {
        Mode mode = Mode::Server;
        int alpha = 10;
        int k = RoutingTable::BucketSize;
        std::chrono::milliseconds queryTimeout{10000};
        // A query unanswered this long no longer holds a place among the alpha, nor the
        // lookup's end; its answer still counts while the lookup goes on.
        std::chrono::milliseconds stallAfter{3000};
        int recordCount = 16; // valid records a name lookup gathers before it settles
    };

    explicit Engine(P2p::MessageNetwork &network);
    Engine(P2p::MessageNetwork &network, Options options);
    ~Engine();
    Q_DISABLE_COPY_MOVE(Engine)

    // The addresses other peers are told to dial this node at, in provider records.
    void setLocalAddresses(const QList<QByteArray> &addresses);

    // Asks each peer for the peers closest to this node, then looks this node up. The number
    // of peers in the routing table afterwards.
    int bootstrap(const QList<P2p::PeerInfo> &peers, Clock::time_point deadline);

    // The k peers closest to `key` (distance over its sha256) that answered.
    QList<P2p::PeerInfo> findClosestPeers(const QByteArray &key, Clock::time_point deadline);

    // Tells the peers closest to the CID's multihash that this node provides it.
    [[nodiscard]] Vorlet::Result<> provide(const Cid &cid, Clock::time_point deadline);
    // Up to `count` providers of the CID, this node's own claims left out; `found` (when given)
    // sees each as soon as it is known, on the calling thread.
    using ProviderFound = std::function<void(const P2p::PeerInfo &provider)>;
    QList<P2p::PeerInfo> findProviders(const Cid &cid, int count, Clock::time_point deadline,
                                       const ProviderFound &found = {});

    // Stores an IPNS record on the closest peers (and here). Fails when it is not valid or no
    // peer took it.
    [[nodiscard]] Vorlet::Result<> putValue(const QByteArray &key, const QByteArray &value,
                                            Clock::time_point deadline);
    // The best valid IPNS record for `key` found here and on the closest peers.
    [[nodiscard]] Vorlet::Result<QByteArray> getValue(const QByteArray &key, Clock::time_point deadline);

    // Ends the lookups under way and refuses new ones: the node is stopping.
    void cancel() { m_cancelled = true; }

    RoutingTable &routingTable() { return m_table; }
    ProviderStore &providerStore() { return m_providers; }

private:
    // Reads one reply; true ends the lookup early.
    using ReplyHandler = std::function<bool(const P2p::PeerInfo &peer, const Message &reply)>;

    std::optional<QByteArray> handle(const QByteArray &peerId, const QByteArray &bytes);
    QList<Peer> closerPeersFor(const QByteArray &key, const QByteArray &requester) const;
    QList<P2p::PeerInfo> withCurrentAddresses(QList<P2p::PeerInfo> providers) const;
    P2p::PeerInfo self() const;
    std::optional<Message> query(const P2p::PeerInfo &peer, const Message &request, Clock::time_point deadline);
    QList<P2p::PeerInfo> lookup(const QByteArray &target, const Message &request, const ReplyHandler &onReply,
                                Clock::time_point deadline, QList<P2p::PeerInfo> seeds = {});

    P2p::MessageNetwork &m_network;
    const Options m_options;
    const QByteArray m_localId;
    RoutingTable m_table;
    ProviderStore m_providers;
    RecordStore m_records;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_localAddresses;
    std::atomic<bool> m_cancelled = false;
    std::mutex m_queriesLock;
    std::condition_variable m_queriesDone;
    int m_queries = 0; // under way, some of them for lookups that have ended
};

} // namespace IpfsNode::Dht
