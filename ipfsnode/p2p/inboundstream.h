#pragma once

#include "messagenetwork.h"

#include <QByteArrayList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;
class WorkerPool;
class YamuxStream;
struct IdentifyMessage;

// What the swarm offers to streams that peers open.
struct StreamServices
{
    std::function<QByteArrayList()> protocols;
    std::function<QByteArray(const Connection &)> identify; // our identify message for this peer
    std::function<void(Connection &, const IdentifyMessage &)> identified;
    std::function<MessageNetwork::Handler(const QByteArray &protocol)> handler;
    std::function<void(const QByteArray &protocol, qsizetype in, qsizetype out)> count;
    WorkerPool *pool = nullptr;
};

// Serves one stream a peer opened, as its data arrives on the session's reader thread:
// multistream-select, then identify, identify push, ping, or a handler's request messages,
// answered in order on the worker pool. A peer that misbehaves on the stream gets it reset.
class InboundStream final : public std::enable_shared_from_this<InboundStream>
{
public:
    static constexpr qsizetype MaxRequest = 4 * 1024 * 1024;
    static constexpr int MaxQueuedRequests = 16;

    InboundStream(std::shared_ptr<Connection> connection, const StreamServices &services);

    // Called whenever the stream received data or was closed by the peer.
    void process(const std::shared_ptr<YamuxStream> &stream);

private:
    enum class State { Header, Proposals, Serving, Done };

    void processLocked(const std::shared_ptr<YamuxStream> &stream);
    void serve(const std::shared_ptr<YamuxStream> &stream);
    void startRequest(const std::shared_ptr<YamuxStream> &stream);
    void finish(const std::shared_ptr<YamuxStream> &stream, bool reset);

    std::weak_ptr<Connection> m_connection;
    const StreamServices &m_services;
    std::mutex m_lock;
    State m_state = State::Header;
    int m_proposals = 0;
    QByteArray m_protocol;
    QByteArray m_buffer;
    std::deque<QByteArray> m_requests;
    bool m_busy = false;
    qsizetype m_accounted = 0;
};

} // namespace IpfsNode::P2p
