#pragma once

#include "networkwaits.h"
#include "replycache.h"
#include "replyslots.h"
#include "resolvedpaths.h"

#include <repo/repo.h>

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}

namespace IpfsNode {

class HttpServer;
class NodeNetwork;

// The read-only HTTP gateway: GET and HEAD of /ipfs/<cid>/<path> and /ipns/<name>/<path>,
// index.html for folders, a listing otherwise, range requests. It never serves the RPC API.
class Gateway
{
public:
    Gateway(Repo repo, const QJsonObject &config);
    ~Gateway();

    // The bound port (any free one for 0), or -1.
    int bind(const QString &host, int port);
    void serve();
    void stop();
    bool running() const;
    // Content and names this node lacks are fetched through it from here on.
    void setNetwork(NodeNetwork *network) { m_network = network; }

private:
    void setUp();
    // Answers a GET or HEAD of /ipfs/`rest` or, with `isIpns`, /ipns/`rest`.
    void serveContent(const httplib::Request &req, httplib::Response &res, bool isIpns, QByteArray rest);
    // Sends `body` whole, of content type `type`.
    static void sendBody(httplib::Response &res, std::shared_ptr<const std::string> body, const std::string &type);
    // The reply being written, a whole small file, goes again byte for byte to requests of the
    // same head while the file's one block is unchanged.
    void repeatWhileUnchanged(const Cid &file) const;
    // As repeatWhileUnchanged() for a page through the name `name`, while it stands for the same
    // path and within the second of its Last-Modified.
    void repeatWhileNamed(const QByteArray &name, const Cid &file) const;
    // A place for the large reply being answered on this thread, which it then watches; false
    // when every place is held.
    bool watchSending();
    // As watchSending(); false after answering 503.
    bool takeSlot(httplib::Response &res);

    // Bodies past this size held in memory, or streamed as made, need one of the places for
    // large replies.
    static constexpr std::uint64_t LargeBody = 1024 * 1024;
    // Files past this size are left to the server to send as their clients read.
    static constexpr std::uint64_t InlineBody = 64 * 1024;

    Repo m_repo;
    std::vector<std::pair<std::string, std::string>> m_headers; // sent with every reply
    ReplyCache m_replies;
    ResolvedPaths m_ways;
    ReplySlots m_slots; // before the server, whose replies hold its places
    NetworkWaits m_waits; // before the server, whose parked requests they end
    std::unique_ptr<HttpServer> m_server;
    std::atomic<NodeNetwork *> m_network = nullptr;
};

} // namespace IpfsNode
