#pragma once

#include "bitswapmessage.h"

#include <blockstore.h>
#include <p2p/messagenetwork.h>

#include <platform/result.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace IpfsNode::Bitswap {

// Bitswap over the swarm's message interface. As a server it answers every peer's wants from
// the block store and remembers, within bounds, what each peer still wants, so a block that
// arrives later is passed on. As a client it asks peers for missing blocks and stores only
// blocks that were asked for and whose bytes hash to their identifier.
class Engine final
{
public:
    using Clock = P2p::MessageNetwork::Clock;

    struct Limits
    {
        int wantsPerPeer = 1024;      // a peer's wants kept beyond an answer
        int peers = 256;              // ledgers kept; the longest idle goes first
        qsizetype replyBytes = 1 << 20; // block bytes in one reply message
        int peersAsked = 8;           // connected peers one fetch asks at once
        int wantsPerMessage = 256;
        qsizetype queuedRepliesPerPeer = 8 << 20; // replies waiting to be sent, per peer
    };

    struct PeerStats
    {
        std::uint64_t bytesSent = 0;
        std::uint64_t bytesReceived = 0;
        std::uint64_t blocksSent = 0;
        std::uint64_t blocksReceived = 0;
        int wants = 0;
    };

    Engine(P2p::MessageNetwork &network, BlockStore &store);
    Engine(P2p::MessageNetwork &network, BlockStore &store, Limits limits);
    ~Engine();
    Q_DISABLE_COPY_MOVE(Engine)

    // Fetches the blocks of `cids` the store lacks from the connected peers and `providers`,
    // until every one is stored or the deadline passes. Fails with the first missing block, or
    // early when every peer asked has said it does not have one.
    [[nodiscard]] Vorlet::Result<> fetch(const QList<Cid> &cids, const QList<P2p::PeerInfo> &providers,
                                         Clock::time_point deadline);

    // Tells the peers that wanted `cid` of a block that has just been stored.
    void announce(const Cid &cid);

    PeerStats stats(const QByteArray &peerId) const;
    int ledgerCount() const;

private:
    struct Ledger
    {
        QSet<QByteArray> wants; // multihashes
        QHash<QByteArray, Cid> wantCids;
        QByteArray protocol;
        PeerStats stats;
        std::uint64_t lastSeen = 0;
    };
    struct Pending
    {
        Cid cid;
        QSet<QByteArray> askedPeers;
        QSet<QByteArray> dontHave;
        int waiters = 0;
    };
    struct Outgoing
    {
        P2p::PeerInfo peer;
        QByteArray protocol;
        QByteArray message;
        bool reply = false;
    };

    std::optional<QByteArray> handle(const QByteArray &protocol, const QByteArray &peerId,
                                     const QByteArray &message);
    void serveWants(const QByteArray &protocol, const QByteArray &peerId, const Message &message);
    void takeBlocks(const QByteArray &peerId, const Message &message);
    Ledger &ledgerFor(const QByteArray &peerId); // with m_mutex held
    void queue(Outgoing outgoing);
    void sendLoop();

    P2p::MessageNetwork &m_network;
    BlockStore &m_store;
    const Limits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    QHash<QByteArray, Ledger> m_ledgers;
    QHash<QByteArray, Pending> m_pending; // by multihash
    std::uint64_t m_tick = 0;

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<Outgoing> m_queue;
    QHash<QByteArray, qsizetype> m_queuedReplyBytes;
    bool m_stopping = false;
    std::thread m_sender; // last: joined before the rest goes
};

} // namespace IpfsNode::Bitswap
