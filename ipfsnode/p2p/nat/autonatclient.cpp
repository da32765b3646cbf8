/*
 * Finds out whether the internet can reach this node by collecting dial-back answers from peers on
 * different networks and letting a quorum decide. A background thread waits for nextProbe(), draws
 * a peer and its network group with pickPeer(), asks it in probe() and passes the result to
 * record(), which recounts the kept answers and publishes the status and the confirmed addresses.
 * Those answers also steer the next round: they decide which networks are asked first and how long
 * to wait. m_lock guards the answers, probe times and confirmed list, and is released during
 * network calls.
 */
#include "autonatclient.h"

#include "autonatmessage.h"
#include <p2p/swarm/connection.h>
#include <formats/multiaddress.h>
#include <p2p/swarm/protocolids.h>
#include <p2p/swarm/observedaddresses.h>
#include <p2p/swarm/swarm.h>

#include <QLoggingCategory>
#include <QRandomGenerator>

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcAutonat, "VorletAutonat", QtInfoMsg)

namespace {

// A peer on our own private network reaching us says nothing about the internet.
bool isPrivateNetwork(const QHostAddress &host)
{
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    // isInSubnet() is false when the IP versions differ, so an IPv4 host can match only the IPv4
    // entries.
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
    // The thread works on this object's members and must be gone before they are destroyed.
    stop();
}

void AutonatClient::start()
{
    std::lock_guard lock(m_lock);
    // Makes repeated calls harmless; after stop() the flag stays set and no new thread is started.
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] { run(); });
}

void AutonatClient::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    // Must stay outside the locked block: run() has to take m_lock again before it can see the
    // flag and return.
    if (m_thread.joinable())
        m_thread.join();
}

QList<QByteArray> AutonatClient::candidateAddresses(const QHostAddress &peerHost) const
{
    const QList<QByteArray> listening = m_swarm.listenAddresses();
    QList<QByteArray> out;
    // Addresses the peer could not use are left out before the limit is checked off, so they take
    // no room from useful ones. Observed hosts are added first and win when space runs short.
    const auto add = [&](const QByteArray &address) {
        if (!out.contains(address) && out.size() < m_options.maxAddresses
            && Multiaddress::usableFrom(address, peerHost))
            out.append(address);
    };
    for (const QHostAddress &host : m_swarm.observedAddresses().hosts()) {
        for (const QByteArray &address : listening) {
            const auto endpoint = Multiaddress::tcpEndpoint(address);
            // The observed host is joined with the listening port, which supposes that the port is
            // the same from outside.
            if (endpoint && endpoint->host.protocol() == host.protocol())
                add(Multiaddress::fromEndpoint({host, endpoint->port}));
        }
    }
    for (const QByteArray &address : listening)
        add(address);
    return out;
}

AutonatClient::Observation AutonatClient::probe(const QByteArray &peerId, QByteArray *dialled) const
{
    // Taken from a direct connection, as a relayed one would show the relay's host. Stays null if
    // there is no direct connection with a TCP address.
    QHostAddress peerHost;
    for (const auto &connection : m_swarm.connections())
        if (connection->peerId() == peerId && !connection->isRelayed())
            if (const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress()))
                peerHost = endpoint->host;
    // Kept for the check below that the address the peer reports is one it was given.
    const QList<QByteArray> offered = candidateAddresses(peerHost);
    const QByteArray request = AutonatMessage::dial(m_swarm.localPeerId(), offered).encode();
    const auto reply = m_swarm.request({peerId, {}}, Protocol::Autonat, request, deadlineIn(m_options.requestTimeout));
    const auto message = reply ? AutonatMessage::decode(*reply) : std::nullopt;
    if (!message || message->type != AutonatMessage::Type::DialResponse || !message->hasResponse)
        return Observation::Unknown;
    switch (message->status) {
    case AutonatMessage::Status::Ok: {
        const auto endpoint = Multiaddress::tcpEndpoint(message->address);
        if (endpoint && isPrivateNetwork(endpoint->host))
            return Observation::Unknown;
        // A dial-back on an address we did not offer is no dial-back.
        if (!offered.contains(message->address))
            return Observation::Unknown;
        if (dialled)
            *dialled = message->address;
        return Observation::Public;
    }
    // The only status that counts against us. A refusal or a malformed reply says nothing about
    // whether we can be reached, so it gives Unknown.
    case AutonatMessage::Status::DialError: return Observation::Private;
    default: return Observation::Unknown; // refused, a bad request, the server's own trouble
    }
}

// Takes m_lock itself, so the caller must not hold it. The status is recounted from the kept
// answers each time: two Public against one Private gives Public, while two against two, or a
// single answer, leaves it as it was.
void AutonatClient::record(Observation observation, const QByteArray &group, const QByteArray &address)
{
    using S = Reachability::Status;
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(m_lock);
    // A group has one answer at a time, so a new one replaces the old even if it is only Unknown.
    // Asking the same network again therefore cannot build a quorum.
    m_answers.removeIf([&](const Answer &answer) {
        return answer.group == group || now - answer.at >= m_options.answerLifetime;
    });
    m_answers.prepend({group, observation, observation == Observation::Public ? address : QByteArray(), now});
    // New answers go in front, so the cut removes the oldest.
    if (m_answers.size() > MaxAnswers)
        m_answers.resize(MaxAnswers);
    int reachable = 0, unreachable = 0;
    QList<QPair<int, QByteArray>> dialled;
    for (const Answer &answer : std::as_const(m_answers)) {
        if (answer.observation == Observation::Private)
            ++unreachable;
        if (answer.observation != Observation::Public)
            continue;
        // Counted before the address is looked at: a Public answer without an address backs the
        // status but confirms nothing.
        ++reachable;
        if (answer.address.isEmpty())
            continue;
        auto it = std::find_if(dialled.begin(), dialled.end(),
                               [&](const auto &entry) { return entry.second == answer.address; });
        if (it == dialled.end())
            dialled.append({1, answer.address});
        else
            ++it->first;
    }
    const S current = m_reachability.status();
    S next = current;
    if (reachable >= Quorum && reachable > unreachable)
        next = S::Public;
    else if (unreachable >= Quorum && unreachable > reachable)
        next = S::Private;
    else if (reachable == 0 && unreachable == 0 && m_answers.size() >= Quorum)
        next = S::Unknown; // nothing but doubt left
    // Stable, so among equal counts the address dialled most recently stays first. Counts of 2 for
    // A, 3 for B and 1 for C confirm B, then A.
    std::stable_sort(dialled.begin(), dialled.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QByteArray> confirmed;
    // Being Public does not imply a confirmed address: if two groups each dialled a different one,
    // the status has its quorum but this list stays empty. Any other status empties it.
    if (next == S::Public)
        for (const auto &[count, dialledAddress] : std::as_const(dialled))
            if (count >= Quorum)
                confirmed.append(dialledAddress);
    m_confirmed = confirmed;
    // Released before calling into Reachability and the swarm, so neither can block on m_lock from
    // there.
    lock.unlock();
    if (next != current)
        qCDebug(lcAutonat).noquote() << "reachability:" << Reachability::name(next);
    // value(0) gives an empty address when nothing is confirmed, where indexing would be out of
    // range.
    m_reachability.set(next, confirmed.value(0));
    m_swarm.setConfirmedAddresses(confirmed);
}

QList<QByteArray> AutonatClient::confirmedAddresses() const
{
    std::lock_guard lock(m_lock);
    return m_confirmed;
}

// Reads m_answers without locking, so the caller must hold m_lock. Two Public answers and one
// Private under a Public status give 2.
int AutonatClient::supporting() const
{
    const auto status = m_reachability.status();
    if (status == Reachability::Status::Unknown)
        return 0;
    const Observation backing = status == Reachability::Status::Public ? Observation::Public : Observation::Private;
    return int(std::count_if(m_answers.cbegin(), m_answers.cend(),
                             [&](const Answer &answer) { return answer.observation == backing; }));
}

// Called with m_lock held. Returns nothing if no direct, identified peer that speaks the protocol
// is free to be asked.
std::optional<AutonatClient::Picked> AutonatClient::pickPeer()
{
    const auto now = std::chrono::steady_clock::now();
    QList<Picked> candidates;
    QList<Picked> unheard; // from networks that have not answered yet
    for (const auto &connection : m_swarm.connections()) {
        // Through a relay, the peer would dial back the relay's host.
        if (connection->isRelayed())
            continue;
        const auto identified = connection->identified();
        if (!identified || !identified->protocols.contains(QByteArray(Protocol::Autonat)))
            continue;
        const QByteArray peer = connection->peerId();
        const auto asked = m_recentProbes.constFind(peer);
        if (asked != m_recentProbes.cend() && now - *asked < m_options.throttlePeerPeriod)
            continue;
        const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress());
        if (!endpoint)
            continue;
        const Picked picked{peer, ObservedAddresses::observerGroup(endpoint->host, peer)};
        // A peer with several direct connections enters once, with the group of the first one that
        // qualifies.
        if (std::any_of(candidates.cbegin(), candidates.cend(), [&](const Picked &p) { return p.peerId == peer; }))
            continue;
        candidates.append(picked);
        if (std::none_of(m_answers.cbegin(), m_answers.cend(),
                         [&](const Answer &answer) { return answer.group == picked.group; }))
            unheard.append(picked);
    }
    // Entries older than the throttle period no longer hold anyone back, so dropping them keeps
    // the table small.
    m_recentProbes.removeIf([&](const auto &entry) { return now - entry.value() >= m_options.throttlePeerPeriod; });
    // An answer from a group already heard only replaces its old one, so groups without a kept
    // answer go first. With A already heard and peers in A and B, only those in B are drawn from.
    const QList<Picked> &from = unheard.isEmpty() ? candidates : unheard;
    if (from.isEmpty())
        return std::nullopt;
    const Picked chosen = from[QRandomGenerator::global()->bounded(int(from.size()))];
    // Recorded before the request, so an unresponsive peer has to wait its turn too.
    m_recentProbes.insert(chosen.peerId, now);
    return chosen;
}

// Called with m_lock held, for the times and supporting(). A time that was never set adds no
// delay, so the first probe is due at once.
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
        const int support = supporting();
        std::chrono::steady_clock::time_point lastInbound{};
        for (const auto &connection : m_swarm.connections())
            if (connection->direction() == Connection::Direction::Inbound)
                lastInbound = std::max(lastInbound, connection->openedAt());
        // With the default options: 5 seconds below two backing answers, 90 seconds at two, 15
        // minutes from three on. Only in that last case does an inbound connection since the last
        // probe change the wait, to 30 minutes when Public or 3 when Private.
        if (status == Reachability::Status::Unknown || support < Quorum)
            wait = m_options.confirmInterval; // other peers' answers are wanted
        else if (support < MaxConfidence)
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
    // The waits release this lock while they sleep, which lets stop() and confirmedAddresses() in.
    std::unique_lock lock(m_lock);
    if (m_wake.wait_for(lock, m_options.bootDelay, [this] { return m_stopping; }))
        return;
    for (;;) {
        const auto when = nextProbe();
        if (m_wake.wait_until(lock, when, [this] { return m_stopping; }))
            return;
        // An inbound connection made during the wait can push the due time of a Public node back;
        // the loop then sleeps again instead of probing early.
        if (std::chrono::steady_clock::now() < nextProbe())
            continue;
        // Set before the search, so that finding no peer costs a second's pause rather than a busy
        // loop. m_lastProbe moves only when a peer is really asked.
        m_lastTry = std::chrono::steady_clock::now();
        const auto picked = pickPeer();
        if (!picked)
            continue;
        m_lastProbe = m_lastTry;
        // The request can last until its timeout and record() locks for itself, so the lock is
        // given up for both and taken back before the next round.
        lock.unlock();
        QByteArray dialled;
        const Observation observation = probe(picked->peerId, &dialled);
        record(observation, picked->group, dialled);
        lock.lock();
    }
}

} // namespace IpfsNode::P2p
