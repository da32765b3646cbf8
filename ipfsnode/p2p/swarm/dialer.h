#pragma once

#include "messagenetwork.h"
#include "swarmoptions.h"

#include <keys/identitykey.h>

#include <QHash>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;
class ConnectionTable;
class ResourceManager;
class TrafficCounter;

// Reaches peers for the swarm: one dial to a peer at a time (others asking wait for its
// outcome), over the addresses given and those the address book knows, names resolved, direct
// ones before those through a relay. Each connection made joins the table and is handed to
// `serve`.
class Dialer final
{
public:
    // Dials `/p2p-circuit` addresses, which need a relay.
    using CircuitDialer = std::function<std::shared_ptr<Connection>(const PeerInfo &peer, const QByteArray &address,
                                                                    Deadline deadline)>;
    struct Context
    {
        const IdentityKey &identity;
        const SwarmOptions &options;
        ConnectionTable &table;
        std::shared_ptr<TrafficCounter> total;
        ResourceManager &resources;
        std::function<bool()> stopping;
        std::function<void(const std::shared_ptr<Connection> &)> serve;
    };

    explicit Dialer(Context context) : m_context(std::move(context)) {}
    Q_DISABLE_COPY_MOVE(Dialer)

    void setCircuitDialer(CircuitDialer dialer);
    // A connection to the peer, the open one or a new one; `error` says why there is none.
    std::shared_ptr<Connection> connect(const PeerInfo &peer, Deadline deadline, QString *error = nullptr);
    // A new direct connection to the peer at one TCP address, even while another is open.
    std::shared_ptr<Connection> dialDirect(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                           QString *error = nullptr);

private:
    std::shared_ptr<Connection> dial(const PeerInfo &peer, Deadline deadline, QString *error);
    // Dials one TCP address; `refused` (when given) tells that the table had no room for it.
    std::shared_ptr<Connection> dialTcp(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                        QString *error, bool *refused);

    const Context m_context;
    mutable std::mutex m_lock;
    QHash<QByteArray, std::shared_future<std::shared_ptr<Connection>>> m_dials;
    CircuitDialer m_circuitDialer;
};

} // namespace IpfsNode::P2p
