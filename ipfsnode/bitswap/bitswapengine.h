#pragma once

#include "bitswapmessage.h"

#include <repo/blockstore.h>
#include <p2p/swarm/messagenetwork.h>

#include <platform/result.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
        int wantsPerPeer = 1024;        // a peer's wants kept, waiting to be served or for the block
        int peers = 256;                // ledgers kept; the longest idle goes first
        qsizetype replyBytes = 1 << 20; // block bytes in one reply message
        int blocksPerTurn = 16;         // blocks read for one peer before the next peer's turn
        int senders = 4;                // threads that send; one peer is sent to by one at a time
        int peersAsked = 8;             // connected peers one fetch asks at once
        int wantsPerMessage = 256;
        qsizetype queuedBytesPerPeer = 1 << 20; // replies waiting to be sent, per peer
        // What waits longer for a peer is dropped: it does not read what it is sent.
        std::chrono::milliseconds queuedLifetime{10000};
    };

    struct PeerStats
    {
        std::uint64_t bytesSent = 0;
        std::uint64_t bytesReceived = 0;
        std::uint64_t blocksSent = 0;
        std::uint64_t blocksReceived = 0;
        int wants = 0; // waiting for a block this node lacks
        int toSend = 0; // blocks this node has, not sent yet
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

    // Passes a block that has just been stored on to the peers that wanted it.
    void announce(const Cid &cid);
    // The node is stopping: every fetch under way ends at once, failing as cancelled, and none
    // starts any more.
    void stop();

    PeerStats stats(const QByteArray &peerId) const;
    int ledgerCount() const;

private:
    // What one peer wants of this node. Blocks are read from the store only when it is the
    // peer's turn, so a long wantlist costs memory for its entries, never for its blocks.
    struct Ledger
    {
        QHash<QByteArray, Cid> wants;   // by multihash: blocks this node lacks
        QHash<QByteArray, Cid> toSend;  // by multihash: blocks this node has
        std::deque<QByteArray> sendOrder;
        QByteArray protocol;
        PeerStats stats; // its wants and toSend are counted when read
        std::uint64_t lastSeen = 0;
        bool queued = false; // a turn of it waits in its queue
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
        bool turn = false; // not a message: the peer's turn to be sent blocks it wants
        Clock::time_point queuedAt = Clock::now();
    };
    // What waits to be sent to one peer. One sender at a time works for a peer, so a peer that
    // does not read holds up one sender, never the others' replies.
    struct PeerQueue
    {
        std::deque<Outgoing> items;
        qsizetype replyBytes = 0;
        bool busy = false;  // a sender works for it
        bool ready = false; // in m_ready
    };

    std::optional<QByteArray> handle(const QByteArray &protocol, const QByteArray &peerId,
                                     const QByteArray &message);
    void serveWants(const QByteArray &protocol, const QByteArray &peerId, const Message &message);
    void takeBlocks(const QByteArray &peerId, const Message &message);
    // With m_mutex held:
    Ledger &ledgerFor(const QByteArray &peerId);
    void queueLocked(Outgoing outgoing);
    void scheduleLocked(const QByteArray &peerId, Ledger &ledger);

    void queue(Outgoing outgoing);
    // With m_mutex held: drops what waits for the peer; its turn, if queued, is given up.
    void dropQueueLocked(const QByteArray &peerId);
    void sendLoop();
    // False when a message could not be sent.
    bool serveTurn(const QByteArray &peerId);

    P2p::MessageNetwork &m_network;
    BlockStore &m_store;
    const Limits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived; // a block or a don't-have came in
    std::condition_variable m_work;    // something to send
    QHash<QByteArray, Ledger> m_ledgers;
    QHash<QByteArray, Pending> m_pending; // by multihash
    std::uint64_t m_tick = 0;
    QHash<QByteArray, PeerQueue> m_outgoing;
    std::deque<QByteArray> m_ready; // peers with something to send and no sender, in turn
    bool m_stopping = false;
    std::vector<std::thread> m_senders; // last: joined before the rest goes
};

} // namespace IpfsNode::Bitswap
