/*
 * Runs one background thread that asks connected peers, one at a time, to dial this node back, and
 * folds their answers into a reachability status. run() sleeps until the time nextProbe() gives,
 * takes a peer from pickPeer(), sends the request through probe() and hands the result to
 * record(). m_lock guards the confidence, the probe times and the table of recently asked peers;
 * the thread holds it except while waiting, during the exchange with the peer, and where record()
 * locks for itself. start() launches the thread, and stop(), which the destructor calls too, ends
 * it for good.
 */
#include "autonatclient.h"

#include "autonatmessage.h"
#include "connection.h"
#include "multiaddress.h"
#include "protocolids.h"
#include "swarm.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcAutonat, "VorletAutonat", QtInfoMsg)

namespace {

// A peer on our own private network reaching us says nothing about the internet.
bool isPrivateNetwork(const QHostAddress &host)
{
    // Built once, on the first call. Besides the home and office ranges it lists carrier-grade NAT
    // space, link-local and IPv6 unique local addresses.
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    for (const auto &range : ranges)
        if (host.isInSubnet(range))
            return true;
    return false;
}

} // namespace

AutonatClient::AutonatClient(Swarm &swarm, Reachability &reachability, Options options)
    : m_swarm(swarm), m_reachability(reachability), m_options(options)
{
}

AutonatClient::~AutonatClient()
{
    // Destroying a joinable std::thread terminates the program, and the thread uses this object's
    // members, so it has to be joined first.
    stop();
}

void AutonatClient::start()
{
    std::lock_guard lock(m_lock);
    // A second start() does nothing. Nothing clears m_stopping, so a stopped client cannot be
    // started again.
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] { run(); });
}

void AutonatClient::stop()
{
    {
        // The flag changes under the lock so that the thread cannot test it, find it false, and
        // then miss the wake-up.
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    // Joined without m_lock, because run() needs the lock to come back from its wait. A request in
    // flight is not cut short, so this can block until probe() returns.
    if (m_thread.joinable())
        m_thread.join();
}

QList<QByteArray> AutonatClient::candidateAddresses() const
{
    const QList<QByteArray> listening = m_swarm.listenAddresses();
    QList<QByteArray> out;
    // Duplicates and anything beyond maxAddresses are dropped, so the order of the calls decides
    // what survives: observed hosts first, plain listen addresses with the room left.
    const auto add = [&](const QByteArray &address) {
        if (!out.contains(address) && out.size() < m_options.maxAddresses)
            out.append(address);
    };
    for (const QHostAddress &host : m_swarm.observedAddresses().hosts()) {
        for (const QByteArray &address : listening) {
            const auto endpoint = Multiaddress::tcpEndpoint(address);
            // Hosts pair only with listeners of their own IP version. One observed IPv4 host, with
            // IPv4 listeners on ports 4001 and 4002 and one IPv6 listener, gives two addresses.
            if (endpoint && endpoint->host.protocol() == host.protocol())
                add(Multiaddress::fromEndpoint({host, endpoint->port}));
        }
    }
    for (const QByteArray &address : listening)
        add(address);
    return out;
}

// Blocks on the network, so it is called without m_lock. No reply, an undecodable one or one of
// another type gives Unknown, not Private: only a reported dial error speaks against us. `dialled`
// is written only when the result is Public.
AutonatClient::Observation AutonatClient::probe(const QByteArray &peerId, QByteArray *dialled) const
{
    const QByteArray request = AutonatMessage::dial(m_swarm.localPeerId(), candidateAddresses()).encode();
    const auto reply = m_swarm.request({peerId, {}}, Protocol::Autonat, request, deadlineIn(m_options.requestTimeout));
    const auto message = reply ? AutonatMessage::decode(*reply) : std::nullopt;
    if (!message || message->type != AutonatMessage::Type::DialResponse || !message->hasResponse)
        return Observation::Unknown;
    switch (message->status) {
    case AutonatMessage::Status::Ok: {
        const auto endpoint = Multiaddress::tcpEndpoint(message->address);
        if (endpoint && isPrivateNetwork(endpoint->host))
            return Observation::Unknown;
        if (dialled)
            *dialled = message->address;
        return Observation::Public;
    }
    case AutonatMessage::Status::DialError: return Observation::Private;
    default: return Observation::Unknown; // refused, a bad request, the server's own trouble
    }
}

// At confidence 3 a Public status survives three Private answers, which bring it to 0; the fourth
// turns it Private. A node that is not Public turns Private on the first such answer, with
// confidence rising by one.
void AutonatClient::record(Observation observation, const QByteArray &address)
{
    std::unique_lock lock(m_lock);
    using S = Reachability::Status;
    const S current = m_reachability.status();
    // Left empty when the answer only moves the confidence; Reachability is then not touched.
    std::optional<S> next;
    switch (observation) {
    case Observation::Public:
        if (current != S::Public)
            m_confidence = 0; // a flip starts from no confidence
        else if (m_confidence < MaxConfidence)
            ++m_confidence;
        next = S::Public;
        break;
    case Observation::Private:
        if (current == S::Public) {
            if (m_confidence > 0)
                --m_confidence;
            else
                next = S::Private;
        } else if (m_confidence < MaxConfidence) {
            ++m_confidence;
            next = S::Private;
        }
        break;
    case Observation::Unknown:
        // Doubt lowers confidence before it unsettles the status.
        if (m_confidence > 0)
            --m_confidence;
        else
            next = S::Unknown;
        break;
    }
    // Released before calling out, so nothing that set() runs can block on m_lock.
    lock.unlock();
    if (next) {
        if (*next != current)
            qCDebug(lcAutonat).noquote() << "reachability:" << Reachability::name(*next);
        // Also called when the status stays the same, so a further Public answer passes on its
        // address.
        m_reachability.set(*next, address);
    }
}

// Called with m_lock held, since it reads and writes m_recentProbes.
std::optional<QByteArray> AutonatClient::pickPeer()
{
    const auto now = std::chrono::steady_clock::now();
    QList<QByteArray> candidates;
    for (const auto &connection : m_swarm.connections()) {
        const auto identified = connection->identified();
        if (!identified || !identified->protocols.contains(QByteArray(Protocol::Autonat)))
            continue;
        const QByteArray peer = connection->peerId();
        const auto asked = m_recentProbes.constFind(peer);
        if (asked != m_recentProbes.cend() && now - *asked < m_options.throttlePeerPeriod)
            continue;
        // Several connections to one peer count once, so they don't raise its odds in the draw.
        if (!candidates.contains(peer))
            candidates.append(peer);
    }
    m_recentProbes.removeIf([&](const auto &entry) { return now - entry.value() >= m_options.throttlePeerPeriod; });
    if (candidates.isEmpty())
        return std::nullopt;
    const QByteArray chosen = candidates[QRandomGenerator::global()->bounded(int(candidates.size()))];
    // Noted before the request goes out, so a peer that fails to answer is throttled as well.
    m_recentProbes.insert(chosen, now);
    return chosen;
}

std::chrono::steady_clock::time_point AutonatClient::nextProbe() const
{
    const auto now = std::chrono::steady_clock::now();
    auto next = now;
    // Connected peers are looked over at most once a second.
    if (m_lastTry != decltype(m_lastTry){})
        next = std::max(next, m_lastTry + std::chrono::seconds(1));
    if (m_lastProbe != decltype(m_lastProbe){}) {
        std::chrono::milliseconds wait = m_options.refreshInterval;
        const auto status = m_reachability.status();
        std::chrono::steady_clock::time_point lastInbound{};
        for (const auto &connection : m_swarm.connections())
            if (connection->direction() == Connection::Direction::Inbound)
                lastInbound = std::max(lastInbound, connection->openedAt());
        // With the default options: 90 seconds until confidence reaches 3, then 15 minutes; an
        // inbound connection opened since the last probe makes that 30 minutes when Public and 3
        // minutes otherwise.
        if (status == Reachability::Status::Unknown || m_confidence < MaxConfidence)
            wait = m_options.retryInterval;
        else if (status == Reachability::Status::Public && lastInbound > m_lastProbe)
            wait *= 2; // peers keep dialling us: being public is plain
        else if (status != Reachability::Status::Public && lastInbound > m_lastProbe)
            wait /= 5; // a peer dialled us: we may have become public
        next = std::max(next, m_lastProbe + wait);
    }
    return next;
}

void AutonatClient::run()
{
    std::unique_lock lock(m_lock);
    if (m_wake.wait_for(lock, m_options.bootDelay, [this] { return m_stopping; }))
        return;
    for (;;) {
        const auto when = nextProbe();
        if (m_wake.wait_until(lock, when, [this] { return m_stopping; }))
            return;
        // The status or the connections may have changed during the wait and moved the due time,
        // so it is worked out again.
        if (std::chrono::steady_clock::now() < nextProbe())
            continue;
        // Set even if no peer is found; the one-second pause in nextProbe() counts from it and
        // keeps this loop from spinning.
        m_lastTry = std::chrono::steady_clock::now();
        const auto peer = pickPeer();
        if (!peer)
            continue;
        m_lastProbe = m_lastTry;
        // probe() may take as long as the request timeout, and record() locks m_lock itself, which
        // would deadlock if it were still held.
        lock.unlock();
        QByteArray dialled;
        const Observation observation = probe(*peer, &dialled);
        record(observation, dialled);
        lock.lock();
    }
}

} // namespace IpfsNode::P2p
