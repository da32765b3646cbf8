/*
 * Turns a peer's id and addresses into a connection that the table has admitted and that has been
 * handed to `serve`. `connect` answers with an open connection if there is one, else joins the
 * dial under way for that peer or starts its own through `dial`, which tries addresses in turn
 * until one works. Direct addresses end in `dialTcp`, which `dialDirect` also uses, while relay
 * addresses go to the circuit dialer. `m_lock` guards the table of dials and the circuit dialer,
 * and is not held while a dial runs.
 */
#include "dialer.h"

#include "addressresolver.h"
#include "connection.h"
#include "connectiontable.h"
#include <formats/multiaddress.h>
#include <p2p/transport/tcpsocket.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

static Deadline earliest(Deadline a, Deadline b)
{
    return std::min(a, b);
}

// Until one is set, relay addresses count as failed dials. `dial` reads it anew for each relay
// address, so a change also reaches dials under way.
void Dialer::setCircuitDialer(CircuitDialer dialer)
{
    std::lock_guard lock(m_lock);
    m_circuitDialer = std::move(dialer);
}

std::shared_ptr<Connection> Dialer::connect(const PeerInfo &peer, Deadline deadline, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    if (peer.id == m_context.identity.peerIdBytes()) {
        why = u"dial to self attempted"_s;
        return nullptr;
    }
    if (auto open = m_context.table.openConnection(peer.id))
        return open;
    if (m_context.stopping()) {
        why = u"the swarm is stopping"_s;
        return nullptr;
    }
    std::shared_future<std::shared_ptr<Connection>> pending;
    std::promise<std::shared_ptr<Connection>> mine;
    {
        // Lookup and insertion share one lock, so of two callers asking at once just one inserts
        // its future and the other finds it.
        std::lock_guard lock(m_lock);
        if (m_dials.contains(peer.id)) {
            pending = m_dials.value(peer.id);
        } else {
            m_dials.insert(peer.id, mine.get_future().share());
        }
    }
    // Valid only when an entry was found. The wait keeps to this caller's own deadline; giving up
    // here leaves the other caller's dial running.
    if (pending.valid()) {
        // Someone dials this peer already: its outcome is ours.
        if (pending.wait_until(deadline) != std::future_status::ready) {
            why = u"dial timed out"_s;
            return nullptr;
        }
        auto connection = pending.get();
        if (!connection)
            why = u"all dials failed"_s;
        return connection;
    }
    auto connection = dial(peer, deadline, &why);
    // The outcome is set before the entry goes: a caller arriving in between finds a future that
    // is ready and need not wait.
    mine.set_value(connection);
    std::lock_guard lock(m_lock);
    m_dials.remove(peer.id);
    return connection;
}

std::shared_ptr<Connection> Dialer::dial(const PeerInfo &peer, Deadline deadline, QString *error)
{
    QList<QByteArray> addresses = peer.addresses;
    for (const QByteArray &known : m_context.table.knownAddresses(peer.id))
        if (!addresses.contains(known))
            addresses.append(known);
    QList<QByteArray> resolved = AddressResolver::resolve(addresses, peer.id, deadline, m_context.stopping);
    // Through a relay only when no direct address answers.
    std::stable_partition(resolved.begin(), resolved.end(),
                          [](const QByteArray &address) { return !Multiaddress::circuit(address); });
    *error = u"no dialable address"_s;
    // The reason set above stays if every address is skipped; otherwise the last failed attempt's
    // reason is what the caller sees.
    for (const QByteArray &address : std::as_const(resolved)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = u"dial timed out"_s;
            break;
        }
        const auto named = Multiaddress::peerId(address);
        // An address that names no peer is tried; one that names another peer is passed over.
        if (named && *named != peer.id)
            continue;
        if (Multiaddress::circuit(address)) {
            CircuitDialer dialer;
            {
                // Copied out so that the call below, which may last until the deadline, does not
                // hold up other dials on the lock.
                std::lock_guard lock(m_lock);
                dialer = m_circuitDialer;
            }
            auto relayed = dialer ? dialer(peer, address, deadline) : nullptr;
            if (!relayed) {
                *error = u"failed to dial "_s + Multiaddress::toText(address).value_or(QString());
                continue;
            }
            // A refusal ends the whole dial, not just this address: the table's limit is per peer,
            // so another address would meet it too.
            if (!m_context.table.admit(relayed)) {
                *error = u"connection refused: too many connections to the peer"_s;
                relayed->close();
                return nullptr;
            }
            m_context.serve(relayed);
            error->clear();
            return relayed;
        }
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host))
            continue;
        bool refused = false;
        if (auto connection = dialTcp(peer, address, deadline, error, &refused))
            return connection;
        // An address that failed leads on to the next one, a refusal by the table does not.
        if (refused)
            return nullptr;
    }
    return nullptr;
}

// Neither looks for an open connection nor enters `m_dials`, so it can run beside a `connect` to
// the same peer.
std::shared_ptr<Connection> Dialer::dialDirect(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                               QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host)
        || peer.id == m_context.identity.peerIdBytes()) {
        why = u"no dialable address"_s;
        return nullptr;
    }
    return dialTcp(peer, address, deadline, &why, nullptr);
}

// The address must hold a TCP endpoint: it is dereferenced unchecked here, and both callers test
// it first.
std::shared_ptr<Connection> Dialer::dialTcp(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                            QString *error, bool *refused)
{
    const SwarmOptions &options = m_context.options;
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    // The attempt gets the shorter of its own timeout and the time left: with a 5 s timeout and 30
    // s left, 5 s, so that one silent address does not use up the time of the rest.
    auto socket = TcpSocket::connect(*endpoint, earliest(deadline, deadlineIn(options.dialTimeout)));
    if (!socket) {
        *error = u"failed to dial "_s + Multiaddress::toText(address).value_or(QString());
        return nullptr;
    }
    auto connection = Connection::upgrade(std::move(socket), m_context.identity, Connection::Direction::Outbound,
                                          peer.id, m_context.total, options.limits, &m_context.resources,
                                          earliest(deadline, deadlineIn(options.handshakeTimeout)));
    if (!connection) {
        *error = u"failed to negotiate security with "_s + Multiaddress::toText(address).value_or(QString());
        return nullptr;
    }
    if (!m_context.table.admit(connection)) {
        *error = u"connection refused: too many connections to the peer"_s;
        if (refused)
            *refused = true;
        connection->close();
        return nullptr;
    }
    // Noted only after handshake and admission, so an address that merely accepted a TCP
    // connection is not recorded as reaching this peer.
    m_context.table.reached(peer.id, address);
    m_context.serve(connection);
    // Drops the reason an earlier address may have left, since this one succeeded.
    error->clear();
    return connection;
}

} // namespace IpfsNode::P2p
