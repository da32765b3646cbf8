#include "autonatservice.h"

#include <p2p/swarm/connection.h>
#include <formats/multiaddress.h>
#include <p2p/swarm/protocolids.h>
#include <p2p/swarm/swarm.h>

#include <utility>

namespace IpfsNode::P2p {

namespace {

QList<QHostAddress> hostsOf(const Swarm &swarm, const QByteArray &peerId)
{
    QList<QHostAddress> out;
    for (const auto &connection : swarm.connections()) {
        // A relayed connection comes from the relay's host, not the peer's: no dial-back on it.
        if (connection->peerId() != peerId || connection->isRelayed())
            continue;
        if (const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress()))
            out.append(endpoint->host);
    }
    return out;
}

} // namespace

AutonatService::AutonatService(Swarm &swarm, Options options)
    : m_swarm(swarm), m_server([&swarm](const QByteArray &peerId) { return hostsOf(swarm, peerId); }, options.server),
      m_client(swarm, m_reachability, options.client)
{
    // A node others cannot reach cannot tell them whether they can be.
    m_reachability.onChange([this](Reachability::Status status) {
        m_server.setEnabled(status != Reachability::Status::Private);
    });
}

AutonatService::~AutonatService()
{
    stop();
}

void AutonatService::start()
{
    m_serving = true;
    m_swarm.setHandler(Protocol::Autonat, [this](const QByteArray &peerId, const QByteArray &message) {
        return m_server.handle(peerId, message);
    });
    m_client.start();
}

void AutonatService::stop()
{
    m_client.stop();
    if (std::exchange(m_serving, false))
        m_swarm.setHandler(Protocol::Autonat, nullptr); // streams still arriving are reset
}

} // namespace IpfsNode::P2p
