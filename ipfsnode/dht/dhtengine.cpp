/*
 * Runs both sides of the DHT: it answers other peers' messages from its routing table, provider
 * claims and records, and it searches the network for peers, providers and values. The searches
 * share one iterative lookup, which asks the closest known peers, learns closer ones from their
 * replies and hands each reply to the caller's handler. Queries run on detached threads that may
 * outlive their lookup, so they are counted and the destructor waits for them. Peers enter the
 * routing table when they are seen to speak the protocol, send a request or answer a query, and
 * failed queries are reported to it.
 */
#include "dhtengine.h"

#include "ipnsvalidator.h"

#include <formats/multiaddress.h>

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode::Dht {

// The threshold is Info, so the debug messages in this code stay silent until the category is
// turned on.
static Q_LOGGING_CATEGORY(lcDht, "IpfsNodeDht", QtInfoMsg)

namespace {

// The addresses a provider is answered with, at most.
constexpr qsizetype MaxProviderAddresses = 16;

// What of our addresses a peer known at `peer`'s addresses is told: one elsewhere, none that
// only this machine or its network reach.
QList<QByteArray> addressesFor(const P2p::PeerInfo &peer, const QList<QByteArray> &own)
{
    // One local address is enough to count the peer as near, wherever it stands in the list, and
    // it then gets all our addresses. Otherwise the last address with a TCP endpoint decides what
    // is usable.
    std::optional<QHostAddress> elsewhere;
    for (const QByteArray &address : peer.addresses) {
        const auto circuit = P2p::Multiaddress::circuit(address);
        // A relayed address is judged by where the relay is, since that is the host actually
        // dialled.
        const auto endpoint = P2p::Multiaddress::tcpEndpoint(circuit ? circuit->relayAddress : address);
        if (!endpoint)
            continue;
        if (P2p::Multiaddress::isLocal(endpoint->host))
            return own;
        elsewhere = endpoint->host;
    }
    // Nothing is known about where the peer is, so nothing is held back.
    if (!elsewhere)
        return own;
    QList<QByteArray> out;
    for (const QByteArray &address : own)
        if (P2p::Multiaddress::usableFrom(address, *elsewhere))
            out.append(address);
    // May be empty, when none of our addresses can be used from there; callers have to allow for
    // that.
    return out;
}

// Every peer is marked as not connected, whatever the real state of its connection.
QList<Peer> toPeers(const QList<P2p::PeerInfo> &infos)
{
    QList<Peer> peers;
    for (const P2p::PeerInfo &info : infos)
        peers.append({info, Connection::NotConnected});
    return peers;
}

} // namespace

Engine::Engine(P2p::MessageNetwork &network) : Engine(network, Options{}) {}

// Members are initialised in the order of their declaration, so m_localId must stay declared
// before m_table, which is built from it. Both callbacks capture this and are taken back in the
// destructor.
Engine::Engine(P2p::MessageNetwork &network, Options options)
    : m_network(network), m_options(options), m_localId(network.localPeerId()), m_table(m_localId)
{
    // In other modes no handler is set: the engine can still search, but it doesn't answer.
    if (m_options.mode == Mode::Server) {
        m_network.setHandler(QByteArray(Protocol), [this](const QByteArray &peerId, const QByteArray &message) {
            return handle(peerId, message);
        });
    }
    // This runs in every mode. A peer is added once its protocol list shows that it speaks the
    // DHT, so peers met for other reasons stay out of the table.
    m_network.setProtocolsObserver([this](const P2p::PeerInfo &peer, const QByteArrayList &protocols) {
        if (protocols.contains(QByteArray(Protocol)))
            m_table.add(peer);
    });
}

Engine::~Engine()
{
    // The callbacks are removed before the wait, so that the network is no longer given a way into
    // an object being destroyed.
    m_network.setProtocolsObserver(nullptr);
    if (m_options.mode == Mode::Server)
        m_network.setHandler(QByteArray(Protocol), nullptr);
    // Queries that outlived their lookups end at their own time-outs.
    std::unique_lock lock(m_queriesLock);
    // The detached threads use the network, the options and the counter through this, so none of
    // them may be left when the members go.
    m_queriesDone.wait(lock, [this] { return m_queries == 0; });
}

void Engine::setLocalAddresses(const QList<QByteArray> &addresses)
{
    std::lock_guard lock(m_mutex);
    m_localAddresses = addresses;
}

// Returns a copy taken under the lock, so a search keeps one steady set of addresses even if
// setLocalAddresses() runs meanwhile.
P2p::PeerInfo Engine::self() const
{
    std::lock_guard lock(m_mutex);
    return {m_localId, m_localAddresses};
}

QList<Peer> Engine::closerPeersFor(const QByteArray &key, const QByteArray &requester) const
{
    // One more than k is fetched because the requester may be among them and is of no use to
    // itself. With k = 20, 21 are fetched: either the requester goes and 20 remain, or the last
    // one is cut.
    QList<P2p::PeerInfo> peers = m_table.closest(kadKey(key), m_options.k + 1);
    peers.removeIf([&](const P2p::PeerInfo &peer) { return peer.id == requester; });
    return toPeers(peers.mid(0, m_options.k));
}

QList<P2p::PeerInfo> Engine::withCurrentAddresses(QList<P2p::PeerInfo> providers) const
{
    // A claim keeps the addresses its provider had when it made it, which may be before it
    // learned where it can be reached from outside. A provider still connected has told us
    // since where it is (identify); those come first, then what the claim said.
    if (providers.isEmpty())
        return providers;
    const QList<P2p::PeerInfo> connected = m_network.connectedPeers();
    for (P2p::PeerInfo &provider : providers) {
        const auto current = std::find_if(connected.begin(), connected.end(),
                                           [&](const P2p::PeerInfo &peer) { return peer.id == provider.id; });
        if (current == connected.end())
            continue;
        // Current addresses are put first and fill the limit first. With 10 current and 10
        // different claimed ones, all 10 current and the first 6 claimed are kept. A provider that
        // isn't connected keeps its claim unchanged.
        QList<QByteArray> addresses = current->addresses.mid(0, MaxProviderAddresses);
        for (const QByteArray &address : std::as_const(provider.addresses))
            if (addresses.size() < MaxProviderAddresses && !addresses.contains(address))
                addresses.append(address);
        provider.addresses = std::move(addresses);
    }
    return providers;
}

// Answers one message; an empty result means that no reply is sent. That is the normal outcome for
// a provider claim, and also what malformed messages and refused records get.
std::optional<QByteArray> Engine::handle(const QByteArray &peerId, const QByteArray &bytes)
{
    const auto request = Message::decode(bytes);
    if (!request) {
        qCDebug(lcDht) << "dropped a malformed message of" << bytes.size() << "bytes";
        return std::nullopt;
    }
    // A peer that asks is a peer that serves, as far as the table can tell; where it can be
    // dialled comes from the swarm.
    P2p::PeerInfo requester{peerId, {}};
    // If the peer is not among the connected ones, it is not added to the table and the requester
    // keeps an empty address list, which addressesFor() takes as "unknown place".
    for (const P2p::PeerInfo &connected : m_network.connectedPeers()) {
        if (connected.id == peerId) {
            m_table.add(connected);
            requester = connected;
            break;
        }
    }

    Message reply;
    // The type must be echoed: query() on the asking side throws away a reply whose type differs
    // from its request.
    reply.type = request->type;
    reply.key = request->key;
    switch (request->type) {
    case MessageType::Ping: break;
    case MessageType::FindNode: reply.closerPeers = closerPeersFor(request->key, peerId); break;
    case MessageType::GetProviders: {
        // Cut to k providers before the addresses are refreshed, so the extra work is bounded by
        // k.
        QList<P2p::PeerInfo> providers = withCurrentAddresses(m_providers.providers(request->key).mid(0, m_options.k));
        // Our own claim names only what of our addresses the asker can use, as our announcements
        // do; with none of them, the claims others hold of us tell it where we are.
        for (P2p::PeerInfo &provider : providers)
            if (provider.id == m_localId)
                provider.addresses = addressesFor(requester, provider.addresses);
        // This must follow the filtering above, which can leave our own claim with no addresses.
        // Other providers without addresses stay in, since their ids are still of use to the
        // asker.
        providers.removeIf([&](const P2p::PeerInfo &provider) {
            return provider.id == m_localId && provider.addresses.isEmpty();
        });
        reply.providerPeers = toPeers(providers);
        reply.closerPeers = closerPeersFor(request->key, peerId);
        break;
    }
    case MessageType::AddProvider:
        // Only the sender may claim to provide: a peer cannot sign up others.
        for (const Peer &provider : request->providerPeers) {
            if (provider.info.id != peerId)
                continue;
            P2p::PeerInfo info = provider.info;
            // A claim without addresses borrows those in the routing table. If the peer isn't
            // there either, the claim is stored with the id alone.
            if (info.addresses.isEmpty()) {
                if (const auto known = m_table.find(peerId))
                    info.addresses = known->addresses;
            }
            m_providers.add(request->key, info);
        }
        return std::nullopt;
    case MessageType::GetValue:
        // With no record the reply still carries closer peers, which lets the asker's lookup go
        // on.
        if (const auto value = m_records.get(request->key))
            reply.record = Record{request->key, *value, {}};
        reply.closerPeers = closerPeersFor(request->key, peerId);
        break;
    case MessageType::PutValue:
        // The key stands both in the message and in the record, and the two must agree. The put
        // comes last in the condition, so nothing is stored unless the earlier checks passed.
        if (!request->record || request->record->key != request->key
            || !m_records.put(request->key, request->record->value)) {
            qCDebug(lcDht) << "refused a record put";
            return std::nullopt;
        }
        // Sending the record back confirms the store; putValue() counts such replies.
        reply.record = request->record;
        break;
    }
    return reply.encode();
}

// Sends one request and waits for its reply. A missing, malformed or mistyped reply gives the same
// empty result, so callers treat them all as a failed peer.
std::optional<Message> Engine::query(const P2p::PeerInfo &peer, const Message &request, Clock::time_point deadline)
{
    // The earlier limit wins: with 30 seconds left and a query time-out of 10, the query gets 10;
    // with 4 left, it gets 4.
    const auto limit = std::min(deadline, Clock::now() + m_options.queryTimeout);
    const auto bytes = m_network.request(peer, QByteArray(Protocol), request.encode(), limit);
    if (!bytes)
        return std::nullopt;
    auto reply = Message::decode(*bytes);
    if (!reply || reply->type != request.type) {
        qCDebug(lcDht) << "a peer answered with a malformed message";
        return std::nullopt;
    }
    return reply;
}

// Searches towards the target and returns the closest peers that answered, nearest first. The
// reply handler runs on the calling thread, not on the query threads, so it may use the caller's
// locals without locking. The target is the hashed key used for distances, while the request
// carries the raw key.
QList<P2p::PeerInfo> Engine::lookup(const QByteArray &target, const Message &request, const ReplyHandler &onReply,
                                    Clock::time_point deadline, QList<P2p::PeerInfo> seeds)
{
    // A candidate goes from Fresh to Asked, and from there to Answered or Failed; none is asked
    // twice. The askedAt time has a meaning only once it has been asked.
    struct Candidate
    {
        P2p::PeerInfo peer;
        QByteArray key;
        enum { Fresh, Asked, Answered, Failed } state = Fresh;
        Clock::time_point askedAt;
    };
    // The replies come in on the queries' threads; a query may outlive the lookup (a silent
    // peer runs into its own time-out), so what it reports into is shared with it.
    struct Replies
    {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<std::pair<QByteArray, std::optional<Message>>> queue;
    };
    const auto replies = std::make_shared<Replies>();
    QList<Candidate> candidates;
    QSet<QByteArray> known;
    // Keeps the candidates sorted by distance to the target, each id once, and leaves ourselves
    // out. Inserting moves the others, so no reference into the list may be used after a call.
    auto learn = [&](const P2p::PeerInfo &peer) {
        if (peer.id.isEmpty() || peer.id == m_localId || known.contains(peer.id))
            return;
        known.insert(peer.id);
        Candidate candidate{peer, kadKey(peer.id), Candidate::Fresh, {}};
        const auto at = std::lower_bound(candidates.begin(), candidates.end(), candidate,
                                         [&](const Candidate &a, const Candidate &b) { return closer(a.key, b.key, target); });
        candidates.insert(at, candidate);
    };
    for (const P2p::PeerInfo &peer : seeds)
        learn(peer);
    for (const P2p::PeerInfo &peer : m_table.closest(target, m_options.k))
        learn(peer);

    auto ask = [&](Candidate &candidate) {
        candidate.state = Candidate::Asked;
        candidate.askedAt = Clock::now();
        {
            // Counted before the thread starts; otherwise the destructor could see zero while a
            // query is about to run.
            std::lock_guard lock(m_queriesLock);
            ++m_queries;
        }
        // The thread owns copies of the peer and the request and a share of the reply queue,
        // because the lookup's locals may be gone when it ends. Only the engine itself is used by
        // pointer, which the counter makes valid.
        std::thread([this, replies, peer = candidate.peer, request, deadline] {
            auto reply = query(peer, request, deadline);
            {
                std::lock_guard lock(replies->lock);
                replies->queue.emplace_back(peer.id, std::move(reply));
            }
            replies->arrived.notify_all();
            // The waiters are notified with the lock held, so the destructor can't see zero and
            // destroy the condition variable while this thread is still using it.
            std::lock_guard lock(m_queriesLock);
            --m_queries;
            m_queriesDone.notify_all();
        }).detach();
    };

    bool stop = false;
    while (!stop && !m_cancelled && Clock::now() < deadline) {
        // Up to alpha queries under way among the k closest peers that have not failed; one
        // that has not answered for a while gives its place to the next (it may still answer).
        // The lookup ends once each of those k has answered, failed or gone quiet.
        const auto now = Clock::now();
        int live = 0;
        int running = 0;
        bool waiting = false;
        std::optional<Clock::time_point> nextStall;
        // Counts the unstalled queries over all candidates, including those pushed out of the
        // closest k by nearer peers found since, because they still take up a place.
        for (const Candidate &candidate : std::as_const(candidates)) {
            if (candidate.state == Candidate::Asked && now - candidate.askedAt < m_options.stallAfter)
                ++running;
        }
        // Failed peers don't count towards k, so each failure lets the next candidate in; a
        // stalled one still counts. With alpha = 3 and three peers asked, of which one has
        // stalled, running is 2 and one Fresh peer is asked.
        for (Candidate &candidate : candidates) {
            if (live >= m_options.k)
                break;
            if (candidate.state == Candidate::Failed)
                continue;
            ++live;
            if (candidate.state == Candidate::Fresh && running < m_options.alpha) {
                ask(candidate);
                ++running;
            }
            // A peer asked just above has an askedAt no earlier than now, so it counts as waiting
            // too. A Fresh one that found no free place also keeps the lookup going.
            if (candidate.state == Candidate::Fresh
                || (candidate.state == Candidate::Asked && now - candidate.askedAt < m_options.stallAfter))
                waiting = true;
        }
        // Finds the earliest moment at which a running query will count as stalled, so the wait
        // below ends in time to give its place away. Queries already stalled are left out: their
        // moment is past and would end every wait at once.
        for (const Candidate &candidate : std::as_const(candidates)) {
            if (candidate.state == Candidate::Asked && now - candidate.askedAt < m_options.stallAfter) {
                const auto stall = candidate.askedAt + m_options.stallAfter;
                nextStall = nextStall ? std::min(*nextStall, stall) : stall;
            }
        }
        if (!waiting)
            break;
        std::deque<std::pair<QByteArray, std::optional<Message>>> arrived;
        {
            std::unique_lock lock(replies->lock);
            replies->arrived.wait_until(lock, nextStall ? std::min(*nextStall, deadline) : deadline,
                                        [&] { return !replies->queue.empty() || m_cancelled; });
            // The queue is emptied in one swap, so the replies are handled without the lock and
            // the query threads aren't held up.
            arrived.swap(replies->queue);
        }
        for (auto &[id, reply] : arrived) {
            // Found by id because positions shift as candidates are learned.
            const auto it = std::find_if(candidates.begin(), candidates.end(),
                                         [&id = id](const Candidate &candidate) { return candidate.peer.id == id; });
            if (it == candidates.end())
                continue;
            if (!reply) {
                it->state = Candidate::Failed;
                m_table.failed(id);
                continue;
            }
            // This also accepts an answer from a peer that had stalled, which then counts in the
            // result like any other.
            it->state = Candidate::Answered;
            const P2p::PeerInfo peer = it->peer; // `learn` below moves the candidates
            m_table.add(peer);
            // Once the handler has asked to stop it is not called again, but the rest of the batch
            // still feeds the table and the candidates.
            if (!stop && onReply && onReply(peer, *reply))
                stop = true;
            for (const Peer &closer : reply->closerPeers)
                learn(closer.info);
        }
    }
    // Unanswered peers are left out, so the list can be shorter than k, or empty if the deadline
    // passed or nobody was known.
    QList<P2p::PeerInfo> closest;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.state == Candidate::Answered && closest.size() < m_options.k)
            closest.append(candidate.peer);
    }
    return closest;
}

// Searches for our own id, which fills the table with our neighbours. The given peers are only
// seeds and join the table when they answer. The result is the size of the whole table, including
// peers known before.
int Engine::bootstrap(const QList<P2p::PeerInfo> &peers, Clock::time_point deadline)
{
    Message request;
    request.type = MessageType::FindNode;
    request.key = m_localId;
    lookup(kadKey(m_localId), request, {}, deadline, peers);
    return m_table.size();
}

// The plain search, with no reply handler: it ends when the closest peers have been heard or time
// runs out. Both provide() and putValue() use it to choose where to send.
QList<P2p::PeerInfo> Engine::findClosestPeers(const QByteArray &key, Clock::time_point deadline)
{
    Message request;
    request.type = MessageType::FindNode;
    request.key = key;
    return lookup(kadKey(key), request, {}, deadline);
}

Vorlet::Result<> Engine::provide(const Cid &cid, Clock::time_point deadline)
{
    const P2p::PeerInfo me = self();
    // Our own claim is stored first, so we can answer for this content even if the announcement
    // reaches nobody.
    m_providers.add(cid.multihash, me);
    const QList<P2p::PeerInfo> closest = findClosestPeers(cid.multihash, deadline);
    Message announce;
    announce.type = MessageType::AddProvider;
    announce.key = cid.multihash;
    int told = 0;
    for (const P2p::PeerInfo &peer : closest) {
        // Rebuilt for each peer, because the addresses it may be told depend on where that peer
        // is.
        announce.providerPeers = toPeers({{me.id, addressesFor(peer, me.addresses)}});
        // A provider claim gets no reply, so what is counted is messages sent, not claims stored.
        told += m_network.send(peer, QByteArray(Protocol), announce.encode(), deadline) ? 1 : 0;
    }
    if (told == 0)
        return fail(ErrorCode::Network, u"failed to find any peer in table"_s, cid.toString());
    qCDebug(lcDht) << "provided to" << told << "peers";
    return {};
}

// Collects up to count providers, from our own store first and then from the network. Each one is
// passed to onFound as it is found, at most once per id and on the calling thread, so a caller can
// start before the search ends.
QList<P2p::PeerInfo> Engine::findProviders(const Cid &cid, int count, Clock::time_point deadline,
                                           const ProviderFound &onFound)
{
    QList<P2p::PeerInfo> found;
    // Starting with our own id keeps us out of the result, though our own claim may be in the
    // store.
    QSet<QByteArray> ids{m_localId};
    auto take = [&](const P2p::PeerInfo &peer) {
        if (!ids.contains(peer.id) && found.size() < count) {
            ids.insert(peer.id);
            found.append(peer);
            if (onFound)
                onFound(peer);
        }
    };
    for (const P2p::PeerInfo &peer : m_providers.providers(cid.multihash))
        take(peer);
    // Enough known providers, or a count of zero, means no network traffic at all.
    if (found.size() >= count)
        return found;
    Message request;
    request.type = MessageType::GetProviders;
    request.key = cid.multihash;
    lookup(kadKey(cid.multihash), request, [&](const P2p::PeerInfo &, const Message &reply) {
        for (const Peer &provider : reply.providerPeers)
            take(provider.info);
        return found.size() >= count;
    }, deadline);
    return found;
}

Vorlet::Result<> Engine::putValue(const QByteArray &key, const QByteArray &value, Clock::time_point deadline)
{
    // Checked before anything is stored or sent, so an invalid record costs no lookup.
    if (auto valid = IpnsValidator::validate(key, value); !valid)
        return fail(valid.error());
    m_records.put(key, value);
    const QList<P2p::PeerInfo> closest = findClosestPeers(key, deadline);
    Message request;
    request.type = MessageType::PutValue;
    request.key = key;
    request.record = Record{key, value, {}};
    std::vector<std::future<std::optional<Message>>> replies;
    // The peers are asked at the same time, so one slow peer doesn't use up the others' time. The
    // request can be captured by reference because every future is waited for before this function
    // returns.
    for (const P2p::PeerInfo &peer : closest)
        replies.push_back(std::async(std::launch::async, [this, peer, &request, deadline] { return query(peer, request, deadline); }));
    int stored = 0;
    // A reply is the peer's confirmation; one peer that stored the value is enough for success.
    for (auto &reply : replies)
        stored += reply.get().has_value() ? 1 : 0;
    if (stored == 0)
        return fail(ErrorCode::Network, u"failed to find any peer in table"_s);
    return {};
}

// Gathers records from our store and from peers, and keeps the best valid one. Ending early is no
// error as long as one valid record was found.
Vorlet::Result<QByteArray> Engine::getValue(const QByteArray &key, Clock::time_point deadline)
{
    std::optional<IpnsRecord> best;
    QByteArray bestBytes;
    int valid = 0;
    // Invalid records are passed over without counting, so bad answers can't end the search early.
    // Valid ones count even when they are no better than the best so far.
    auto consider = [&](const QByteArray &value) {
        const auto record = IpnsValidator::validate(key, value);
        if (!record)
            return;
        ++valid;
        if (!best || IpnsValidator::better(*record, *best)) {
            best = *record;
            bestBytes = value;
        }
    };
    if (const auto local = m_records.get(key))
        consider(*local);
    Message request;
    request.type = MessageType::GetValue;
    request.key = key;
    lookup(kadKey(key), request, [&](const P2p::PeerInfo &, const Message &reply) {
        // A record that leaves its key out is accepted, since the value is validated against the
        // key we asked for in any case.
        if (reply.record && (reply.record->key == key || reply.record->key.isEmpty()))
            consider(reply.record->value);
        // Our own record counts too: with a recordCount of 16 and a valid local one, 15 valid
        // answers from peers end the lookup.
        return valid >= m_options.recordCount;
    }, deadline);
    if (!best)
        return fail(ErrorCode::NotFound, u"routing: not found"_s);
    // The best record is offered to our own store, from which later calls and other peers'
    // requests are answered.
    m_records.put(key, bestBytes);
    return bestBytes;
}

} // namespace IpfsNode::Dht
