/*
 * Exchanges content-addressed blocks with peers over the bitswap protocols, both fetching what the
 * local store lacks and serving what other peers want. An incoming message first stores blocks
 * that a fetch is waiting for, then updates a per-peer ledger of wants and of blocks due. Outgoing
 * messages wait in per-peer queues drained by a pool of sender threads, one item of a peer at a
 * time, so a slow peer occupies a single sender. One mutex guards ledgers, pending fetches and
 * queues; it is released around network sends and around reading or writing block data. Functions
 * whose names end in Locked expect it held.
 */
#include "bitswapengine.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode::Bitswap {

static Q_LOGGING_CATEGORY(lcBitswap, "IpfsNodeBitswap", QtInfoMsg)

namespace {

// Deadline given to the network for each message. A send that fails also costs the peer the rest
// of its queue, see sendLoop().
constexpr auto SendTimeout = std::chrono::seconds(10);
// How often a fetch looks for peers that connected after it started, to send them its wants.
constexpr auto LatePeerInterval = std::chrono::milliseconds(250);

// The connected peers a fetch asks: those that said they speak bitswap. One that never told
// (it does not read what it is sent) would hold a sender until the send timed out.
QByteArrayList bitswapProtocols()
{
    return {ProtocolV120, ProtocolV110, ProtocolV100};
}

// Peers on this version get no presence answers: each of their wants counts as a want for the
// block itself, and an absent block is not reported to them.
bool isLegacy(const QByteArray &protocol)
{
    return protocol == ProtocolV100;
}

} // namespace

Engine::Engine(P2p::MessageNetwork &network, BlockStore &store) : Engine(network, store, Limits{}) {}

Engine::Engine(P2p::MessageNetwork &network, BlockStore &store, Limits limits)
    : m_network(network), m_store(store), m_limits(limits)
{
    // At least one sender runs even when the limit is zero or negative; without one, nothing
    // queued would ever leave.
    for (int i = 0; i < std::max(1, m_limits.senders); ++i)
        m_senders.emplace_back([this] { sendLoop(); });
    for (const char *protocol : {ProtocolV120, ProtocolV110, ProtocolV100}) {
        const QByteArray name(protocol);
        // The protocol name is captured because the ledger remembers which version the peer last
        // used, and replies are encoded for that version.
        m_network.setHandler(name, [this, name](const QByteArray &peerId, const QByteArray &message) {
            return handle(name, peerId, message);
        });
    }
}

Engine::~Engine()
{
    // The handlers capture this, so they are taken out before the senders are stopped and joined.
    for (const char *protocol : {ProtocolV120, ProtocolV110, ProtocolV100})
        m_network.setHandler(QByteArray(protocol), nullptr);
    stop();
    for (std::thread &sender : m_senders)
        sender.join();
}

// Wakes the senders and the waiting fetches without joining anything: senders leave their loop,
// and fetches return Cancelled.
void Engine::stop()
{
    {
        // The flag is set under the lock so that a thread between testing its condition and going
        // to sleep cannot miss the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    m_arrived.notify_all();
}

static Vorlet::Error stoppedFetch(const QString &firstMissing)
{
    return Vorlet::Error{ErrorCode::Cancelled, u"ipld: could not find "_s + firstMissing, u"the node is stopping"_s};
}

// Returns no direct reply in any case; answers go through the peer's queue, where the size limits
// apply.
std::optional<QByteArray> Engine::handle(const QByteArray &protocol, const QByteArray &peerId,
                                         const QByteArray &bytes)
{
    const auto message = Message::decode(bytes);
    if (!message) {
        // Garbage costs the sender its message and nothing else.
        qCDebug(lcBitswap) << "dropped a malformed message of" << bytes.size() << "bytes";
        return std::nullopt;
    }
    // Blocks are taken before wants are served, so a want in the same message already sees the
    // blocks that came with it.
    takeBlocks(peerId, *message);
    serveWants(protocol, peerId, *message);
    return std::nullopt;
}

// Finds or creates the peer's ledger; m_mutex must be held. The reference must not be kept past
// the lock, since a later call for another peer may evict this ledger.
Engine::Ledger &Engine::ledgerFor(const QByteArray &peerId)
{
    auto found = m_ledgers.find(peerId);
    if (found != m_ledgers.end()) {
        found->lastSeen = ++m_tick;
        return *found;
    }
    // At the limit, the ledger with the lowest tick, the one least recently looked up here, makes
    // room along with its wants and unsent blocks. With ticks 5, 2 and 9 the one at 2 goes.
    if (m_ledgers.size() >= m_limits.peers) {
        auto oldest = m_ledgers.begin();
        for (auto it = m_ledgers.begin(); it != m_ledgers.end(); ++it) {
            if (it->lastSeen < oldest->lastSeen)
                oldest = it;
        }
        m_ledgers.erase(oldest);
    }
    Ledger &ledger = m_ledgers[peerId];
    ledger.lastSeen = ++m_tick;
    return ledger;
}

// Sorts each want into one of three outcomes: answered with a presence, scheduled as a block to
// send, or remembered until announce() reports the block.
void Engine::serveWants(const QByteArray &protocol, const QByteArray &peerId, const Message &message)
{
    // An empty message still matters when it is a full wantlist: it clears everything the peer
    // wanted before.
    if (message.wants.isEmpty() && !message.fullWantlist)
        return;
    const bool legacy = isLegacy(protocol);
    // The store is asked before the ledger is locked; blocks are read when they are sent.
    QList<bool> present;
    // Runs parallel to message.wants, index by index. A cancel gets false without asking the
    // store.
    for (const WantEntry &entry : message.wants)
        present.append(!entry.cancel && m_store.has(entry.cid));

    std::lock_guard lock(m_mutex);
    Ledger &ledger = ledgerFor(peerId);
    ledger.protocol = protocol;
    if (message.fullWantlist) {
        ledger.wants.clear();
        ledger.toSend.clear();
        ledger.sendOrder.clear();
    }
    Message presences;
    for (qsizetype i = 0; i < message.wants.size(); ++i) {
        const WantEntry &entry = message.wants[i];
        const QByteArray key = entry.cid.multihash;
        if (entry.cancel) {
            ledger.wants.remove(key);
            // The key stays in sendOrder, which would need a search to clean; serveTurn() skips
            // keys that toSend no longer has.
            ledger.toSend.remove(key);
            continue;
        }
        const bool wantsBlock = entry.type == WantType::Block || legacy;
        if (!present[i]) {
            if (entry.sendDontHave && !legacy)
                presences.presences.append({entry.cid, Presence::DontHave});
            // Only wants for the block itself are remembered; a presence query for an absent block
            // is answered at most once. Beyond wantsPerPeer, new wants are ignored.
            if (wantsBlock && ledger.wants.size() < m_limits.wantsPerPeer)
                ledger.wants.insert(key, entry.cid);
            continue;
        }
        // The block is here now, so an older remembered want is settled by this answer and must
        // not trigger a second send.
        ledger.wants.remove(key);
        if (!wantsBlock) {
            presences.presences.append({entry.cid, Presence::Have});
        } else if (!ledger.toSend.contains(key) && ledger.toSend.size() < m_limits.wantsPerPeer) {
            ledger.toSend.insert(key, entry.cid);
            ledger.sendOrder.push_back(key);
        }
    }
    // The last field marks this as a reply, which counts against the peer's queued bytes and may
    // be dropped. It is queued ahead of a turn scheduled below.
    if (!presences.isEmpty())
        queueLocked({{peerId, {}}, protocol, presences.encode(legacy), true});
    scheduleLocked(peerId, ledger);
}

// Puts one turn item in the peer's queue, a marker without a payload; the blocks are picked when a
// sender reaches it. The queued flag keeps at most one turn outstanding per ledger, and it stays
// set while serveTurn() is sending.
void Engine::scheduleLocked(const QByteArray &peerId, Ledger &ledger)
{
    if (ledger.toSend.isEmpty() || ledger.queued)
        return;
    ledger.queued = true;
    Outgoing turn;
    turn.peer = {peerId, {}};
    turn.turn = true;
    queueLocked(std::move(turn));
}

// Sends up to blocksPerTurn of the blocks due to the peer, then schedules another turn if more
// remain. It returns false only when a send failed; a ledger evicted meanwhile or a block gone
// from the store is not a failure.
bool Engine::serveTurn(const QByteArray &peerId)
{
    QList<Cid> turn;
    QByteArray protocol;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_ledgers.find(peerId);
        if (found == m_ledgers.end())
            return true;
        Ledger &ledger = *found;
        while (!ledger.sendOrder.empty() && turn.size() < m_limits.blocksPerTurn) {
            const QByteArray key = ledger.sendOrder.front();
            ledger.sendOrder.pop_front();
            // A key can be stale after a cancel, or appear twice when a block was cancelled and
            // wanted again. The first occurrence takes the entry out of toSend, and the second
            // finds nothing.
            if (const auto cid = ledger.toSend.constFind(key); cid != ledger.toSend.constEnd()) {
                turn.append(*cid);
                ledger.toSend.erase(cid);
            }
        }
        protocol = ledger.protocol;
    }
    const bool legacy = isLegacy(protocol);
    Message reply;
    qsizetype replyBytes = 0;
    std::uint64_t sentBytes = 0;
    std::uint64_t sentBlocks = 0;
    bool sent = true;
    // Sends the collected blocks as one message and starts the next. After a failure it does
    // nothing, so the remaining blocks of the turn are not tried.
    auto flush = [&] {
        if (reply.blocks.isEmpty() || !sent)
            return;
        sent = m_network.send({peerId, {}}, protocol, reply.encode(legacy), Clock::now() + SendTimeout);
        reply = Message{};
        replyBytes = 0;
    };
    for (const Cid &cid : std::as_const(turn)) {
        if (!sent)
            break;
        const auto block = m_store.get(cid);
        if (!block)
            continue;
        // The size is checked before adding, so a block larger than replyBytes still goes out,
        // alone. With a limit of 100 and blocks of 60, 50 and 30, the messages carry 60 and then
        // 50 + 30.
        if (replyBytes > 0 && replyBytes + block->size() > m_limits.replyBytes)
            flush();
        reply.blocks.append({cid, *block});
        replyBytes += block->size();
        sentBytes += std::uint64_t(block->size());
        sentBlocks += 1;
    }
    flush();

    std::lock_guard lock(m_mutex);
    // Looked up again because the ledger may have been evicted while the lock was released for
    // sending.
    const auto found = m_ledgers.find(peerId);
    if (found == m_ledgers.end())
        return sent;
    // Cleared before the early return too; otherwise scheduleLocked() would refuse this peer every
    // later turn.
    found->queued = false;
    if (!sent)
        return false;
    // Counted only when the whole turn went out; a turn that fails partway adds nothing.
    found->stats.bytesSent += sentBytes;
    found->stats.blocksSent += sentBlocks;
    scheduleLocked(peerId, *found); // the rest in a later turn, after the other peers
    return true;
}

// Stores the blocks that a fetch has pending, records DontHave answers, wakes the fetches and
// passes the new blocks on to peers that want them. Received totals count every block, including
// those that are then discarded.
void Engine::takeBlocks(const QByteArray &peerId, const Message &message)
{
    if (message.blocks.isEmpty() && message.presences.isEmpty())
        return;
    QList<Cid> stored;
    for (const BlockPayload &block : message.blocks) {
        std::optional<Cid> wanted;
        {
            std::lock_guard lock(m_mutex);
            Ledger &ledger = ledgerFor(peerId);
            ledger.stats.bytesReceived += std::uint64_t(block.data.size());
            ledger.stats.blocksReceived += 1;
            const auto pending = m_pending.constFind(block.cid.multihash);
            if (pending != m_pending.constEnd())
                wanted = pending->cid;
        }
        // The payload's identifier was computed from its bytes: matching a wanted multihash
        // is the hash check. Blocks nobody asked for are not kept.
        if (!wanted || block.data.size() > BlockStore::MaxBlockSize || m_store.has(*wanted))
            continue;
        if (auto put = m_store.put(*wanted, block.data); !put) {
            qCWarning(lcBitswap).noquote() << "could not store a fetched block:" << put.error().message;
            continue;
        }
        stored.append(*wanted);
    }
    {
        // Taken even when there are no presences: a fetch tests the store while holding this lock,
        // so passing through it after the put ensures the fetch either saw the block or is already
        // waiting for the notification.
        std::lock_guard lock(m_mutex);
        for (const BlockPresence &presence : message.presences) {
            auto pending = m_pending.find(presence.cid.multihash);
            // Only DontHave changes the outcome of a fetch; a Have is ignored because the fetch
            // already asked for the block itself.
            if (pending != m_pending.end() && presence.type == Presence::DontHave)
                pending->dontHave.insert(peerId);
        }
    }
    m_arrived.notify_all();
    for (const Cid &cid : stored)
        announce(cid);
}

// Moves remembered wants for this block to the blocks due, in every ledger that has one, and
// schedules those peers. It takes m_mutex itself, so the caller must not hold it.
void Engine::announce(const Cid &cid)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_ledgers.begin(); it != m_ledgers.end(); ++it) {
        if (!it->wants.remove(cid.multihash))
            continue;
        if (!it->toSend.contains(cid.multihash)) {
            it->toSend.insert(cid.multihash, cid);
            it->sendOrder.push_back(cid.multihash);
        }
        scheduleLocked(it.key(), *it);
    }
}

// Blocks the caller until each requested block is in the store, every asked peer has refused one
// of them, the engine stops or the deadline passes. Blocks arrive through takeBlocks() on the
// handler side; this function only registers, asks and waits.
Vorlet::Result<> Engine::fetch(const QList<Cid> &cids, const QList<P2p::PeerInfo> &providers,
                               Clock::time_point deadline)
{
    QList<Cid> missing;
    QSet<QByteArray> seen;
    for (const Cid &cid : cids) {
        // Duplicates are matched by multihash, so two identifiers for the same bytes are fetched
        // once.
        if (!seen.contains(cid.multihash) && !m_store.has(cid))
            missing.append(cid);
        seen.insert(cid.multihash);
    }
    if (missing.isEmpty())
        return {};

    const QByteArray self = m_network.localPeerId();
    QList<P2p::PeerInfo> peers;
    QSet<QByteArray> peerIds;
    auto addPeer = [&](const P2p::PeerInfo &peer) {
        if (peer.id != self && !peerIds.contains(peer.id)) {
            peerIds.insert(peer.id);
            peers.append(peer);
        }
    };
    for (const P2p::PeerInfo &peer : providers)
        addPeer(peer);
    const QList<P2p::PeerInfo> connected = m_network.connectedPeersSpeaking(bitswapProtocols());
    // Providers are not limited, and connected peers fill up to peersAsked more. With 3 providers
    // and a limit of 10 the total stops at 13; a provider skipped as a duplicate or as this node
    // leaves its place to a connected peer.
    for (qsizetype i = 0; i < connected.size() && peers.size() < providers.size() + m_limits.peersAsked; ++i)
        addPeer(connected[i]);
    const QString firstMissing = missing.first().toString();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return fail(stoppedFetch(firstMissing));
    }
    // A peer connected a moment ago may not have said yet what it speaks: with peers connected,
    // the fetch waits for them as for any peer that connects later.
    if (peers.isEmpty() && m_network.connectedPeers().isEmpty())
        return fail(ErrorCode::NotFound, u"ipld: could not find "_s + firstMissing, u"no peers to ask"_s);

    {
        std::lock_guard lock(m_mutex);
        // Registered before any want is queued, because takeBlocks() discards blocks without a
        // pending entry. Fetches of the same block share the entry, and waiters counts them.
        for (const Cid &cid : missing) {
            Pending &pending = m_pending[cid.multihash];
            pending.cid = cid;
            pending.waiters += 1;
            pending.askedPeers.unite(peerIds);
            pending.dontHave.subtract(peerIds); // asked again: a new answer counts
        }
    }
    // Splits the wants into messages: 7 blocks with wantsPerMessage at 3 go as 3, 3 and 1. That
    // limit must be positive for the loop to advance. It must be called without the lock, which
    // queue() takes.
    const auto sendWants = [&](const QList<P2p::PeerInfo> &to, const QList<Cid> &cids) {
        for (qsizetype from = 0; from < cids.size(); from += m_limits.wantsPerMessage) {
            Message wants;
            // Asking for DontHave answers lets the fetch end before the deadline when nobody has
            // the block.
            for (const Cid &cid : cids.mid(from, m_limits.wantsPerMessage))
                wants.wants.append({cid, 1, false, WantType::Block, true});
            for (const P2p::PeerInfo &peer : to)
                queue({peer, QByteArray(ProtocolV120), wants.encode()});
        }
    };
    sendWants(peers, missing);

    std::optional<Cid> refused;
    std::optional<Cid> outstanding;
    bool stopped = false;
    {
        std::unique_lock lock(m_mutex);
        // Tells whether waiting can end, and leaves the reason in stopped, refused or outstanding.
        // It runs with the lock held.
        auto settled = [&] {
            if (m_stopping) {
                stopped = true;
                return true;
            }
            outstanding.reset();
            for (const Cid &cid : missing) {
                if (m_store.has(cid))
                    continue;
                const Pending &pending = m_pending[cid.multihash];
                // Refused means the asked peers are a subset of those that answered DontHave: with
                // A and B asked, an answer from A alone keeps waiting. The empty check matters
                // because an empty set is a subset of anything, which would refuse at once when no
                // peer has been asked yet.
                if (!pending.askedPeers.isEmpty() && pending.dontHave.contains(pending.askedPeers)) {
                    refused = cid;
                    return true;
                }
                if (!outstanding)
                    outstanding = cid;
            }
            return !outstanding.has_value();
        };
        // Each wait lasts at most LatePeerInterval, so new connections are noticed even when no
        // message arrives.
        while (!m_arrived.wait_until(lock, std::min(deadline, Clock::now() + LatePeerInterval), settled)
               && Clock::now() < deadline) {
            // Peers that connected since are asked for what is still missing.
            lock.unlock();
            QList<P2p::PeerInfo> late;
            for (const P2p::PeerInfo &peer : m_network.connectedPeersSpeaking(bitswapProtocols())) {
                if (peer.id != self && !peerIds.contains(peer.id)) {
                    peerIds.insert(peer.id);
                    peers.append(peer);
                    late.append(peer);
                }
            }
            lock.lock();
            if (late.isEmpty())
                continue;
            QList<Cid> still;
            for (const Cid &cid : missing) {
                if (m_store.has(cid))
                    continue;
                // The entry still exists after the lock was released, because this fetch is
                // counted among its waiters. Adding the late peers means their answers are needed
                // too before the block counts as refused.
                Pending &pending = m_pending[cid.multihash];
                for (const P2p::PeerInfo &peer : std::as_const(late))
                    pending.askedPeers.insert(peer.id);
                still.append(cid);
            }
            lock.unlock();
            sendWants(late, still);
            lock.lock();
        }
        // A last look at the store before judging the result. It must come before the entries are
        // released, since settled() looks them up with the creating operator.
        settled();
        for (const Cid &cid : missing) {
            auto pending = m_pending.find(cid.multihash);
            // The last fetch to leave removes the entry: with two waiting, the first takes the
            // count from 2 to 1 and the second erases it.
            if (pending != m_pending.end() && --pending->waiters <= 0)
                m_pending.erase(pending);
        }
    }

    // No cancels are queued here, as the senders are leaving too.
    if (stopped)
        return fail(stoppedFetch(firstMissing));
    if (!outstanding && !refused)
        return {};
    // What is still wanted is cancelled, so the peers forget it.
    Message cancels;
    for (const Cid &cid : missing) {
        if (!m_store.has(cid))
            cancels.wants.append({cid, 1, true, WantType::Block, false});
    }
    for (const P2p::PeerInfo &peer : peers)
        queue({peer, QByteArray(ProtocolV120), cancels.encode()});
    const Cid failed = refused ? *refused : *outstanding;
    if (refused)
        return fail(ErrorCode::NotFound, u"ipld: could not find "_s + failed.toString(),
                    u"every peer asked said it does not have the block"_s);
    return fail(ErrorCode::Timeout, u"ipld: could not find "_s + failed.toString(),
                u"no peer sent the block in time"_s);
}

// Copies the totals and fills in the current counts of wants and blocks due. An unknown peer gives
// default values, and asking neither creates a ledger nor renews its place in the eviction order.
Engine::PeerStats Engine::stats(const QByteArray &peerId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_ledgers.constFind(peerId);
    if (found == m_ledgers.constEnd())
        return {};
    PeerStats stats = found->stats;
    stats.wants = int(found->wants.size());
    stats.toSend = int(found->toSend.size());
    return stats;
}

int Engine::ledgerCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_ledgers.size());
}

void Engine::queue(Outgoing outgoing)
{
    std::lock_guard lock(m_mutex);
    queueLocked(std::move(outgoing));
}

// Appends to the peer's queue and, if the peer is neither waiting in m_ready nor being served,
// makes it ready and wakes one sender. This keeps a peer in m_ready at most once.
void Engine::queueLocked(Outgoing outgoing)
{
    PeerQueue &queue = m_outgoing[outgoing.peer.id];
    if (outgoing.reply) {
        // A peer that asks faster than it reads gets no more answers until it catches up.
        if (queue.replyBytes + outgoing.message.size() > m_limits.queuedBytesPerPeer) {
            qCDebug(lcBitswap) << "dropped a reply to a peer with too much waiting";
            // The lookup above may have just created this entry, so an idle empty one is removed
            // again.
            if (queue.items.empty() && !queue.busy)
                m_outgoing.remove(outgoing.peer.id);
            return;
        }
        queue.replyBytes += outgoing.message.size();
    }
    // Copied before outgoing is moved from.
    const QByteArray peerId = outgoing.peer.id;
    queue.items.push_back(std::move(outgoing));
    if (!queue.busy && !queue.ready) {
        queue.ready = true;
        m_ready.push_back(peerId);
        m_work.notify_one();
    }
}

// Empties the queue after a failed send. The entry itself stays, because sendLoop() still holds a
// reference to it and removes it afterwards.
void Engine::dropQueueLocked(const QByteArray &peerId)
{
    const auto found = m_outgoing.find(peerId);
    if (found == m_outgoing.end())
        return;
    for (const Outgoing &item : found->items) {
        if (!item.turn)
            continue;
        // A discarded turn must release its ledger, or no further turn would be scheduled for the
        // peer.
        if (const auto ledger = m_ledgers.find(peerId); ledger != m_ledgers.end())
            ledger->queued = false;
    }
    found->items.clear();
    found->replyBytes = 0;
}

// Body of each sender thread: takes the peer at the front of m_ready, sends one item without the
// lock, and puts the peer at the back if more is waiting, so peers take turns.
void Engine::sendLoop()
{
    for (;;) {
        Outgoing next;
        QByteArray peerId;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
            if (m_stopping)
                return;
            peerId = m_ready.front();
            m_ready.pop_front();
            PeerQueue &queue = m_outgoing[peerId];
            queue.ready = false;
            // Messages that waited past their lifetime are dropped: the peer does not read.
            const auto now = Clock::now();
            // Turns are exempt from expiry, since dropping one here would leave its ledger marked
            // as queued. The check stops at the first turn or recent message.
            while (!queue.items.empty() && !queue.items.front().turn
                   && now - queue.items.front().queuedAt > m_limits.queuedLifetime) {
                if (queue.items.front().reply)
                    queue.replyBytes -= queue.items.front().message.size();
                queue.items.pop_front();
            }
            if (queue.items.empty()) {
                m_outgoing.remove(peerId);
                continue;
            }
            next = std::move(queue.items.front());
            queue.items.pop_front();
            if (next.reply)
                queue.replyBytes -= next.message.size();
            // While busy is set, queueLocked() only appends: no second sender picks up this peer,
            // and the entry is not removed during the send.
            queue.busy = true;
        }
        const bool sent = next.turn ? serveTurn(peerId)
                                    : m_network.send(next.peer, next.protocol, next.message, Clock::now() + SendTimeout);
        std::lock_guard lock(m_mutex);
        PeerQueue &queue = m_outgoing[peerId];
        queue.busy = false;
        if (!sent) {
            // What it has not taken in time it will not get: the rest waits no longer.
            qCDebug(lcBitswap) << "a message to a peer could not be sent; its queue is dropped";
            dropQueueLocked(peerId);
        }
        // Also covers items that were added during the send, which did not make the peer ready
        // themselves.
        if (queue.items.empty()) {
            m_outgoing.remove(peerId);
        } else if (!queue.ready) {
            queue.ready = true;
            m_ready.push_back(peerId);
            m_work.notify_one();
        }
    }
}

} // namespace IpfsNode::Bitswap
