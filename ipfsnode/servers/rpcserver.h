#pragma once

#include <repo/repo.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace IpfsNode {

class HttpServer;
class NodeNetwork;
namespace P2p {
class Swarm;
}

// The HTTP RPC API: POST /api/v0/<command path>, dispatched through the command table, with the
// browser-origin check; GET /webui answers a small page.
class RpcServer
{
public:
    RpcServer(Repo repo, const QJsonObject &config, std::function<void()> onShutdown);
    ~RpcServer();

    // The bound port (any free one for 0), or -1.
    int bind(const QString &host, int port);
    int port() const { return m_port; }
    void serve(); // blocks until stop()
    void stop();
    bool running() const;
    // Commands run from here on reach the network through it.
    void setNetwork(NodeNetwork *network) { m_network = network; }
    // The swarm that commands reach; set before serving.
    void setSwarm(P2p::Swarm *swarm) { m_swarm = swarm; }

private:
    void setUp();

    Repo m_repo;
    QStringList m_allowedOrigins;
    QList<QPair<QByteArray, QByteArray>> m_extraHeaders;
    std::function<void()> m_onShutdown;
    std::unique_ptr<HttpServer> m_server;
    int m_port = 0;
    std::atomic<NodeNetwork *> m_network = nullptr;
    P2p::Swarm *m_swarm = nullptr;
};

} // namespace IpfsNode
