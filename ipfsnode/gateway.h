#pragma once

#include "repo.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>

namespace httplib {
class Server;
}

namespace IpfsNode {

// The read-only HTTP gateway: GET and HEAD of /ipfs/<cid>/<path> and /ipns/<name>/<path>,
// index.html for folders, a listing otherwise, range requests. It never serves the RPC API.
class Gateway
{
public:
    Gateway(Repo repo, const QJsonObject &config);
    ~Gateway();

    bool bind(const QString &host, int port);
    void serve();
    void stop();
    bool running() const;

private:
    void setUp();

    Repo m_repo;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::unique_ptr<httplib::Server> m_server;
};

} // namespace IpfsNode
