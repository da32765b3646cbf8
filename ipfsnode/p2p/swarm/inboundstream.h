#pragma once

#include "messagenetwork.h"
#include <p2p/transport/streamquota.h>

#include <QByteArrayList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;
class MemoryBudget;
class ResourceManager;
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
    // Protocols that take their stream over once agreed on (the relay's stop protocol), with
    // what arrived past the negotiation; called on the session's reader thread.
    using StreamTaker = std::function<void(const std::shared_ptr<Connection> &, const std::shared_ptr<YamuxStream> &,
                                           QByteArray buffered)>;
    std::function<StreamTaker(const QByteArray &protocol)> taker;
    WorkerPool *pool = nullptr;
    ResourceManager *resources = nullptr; // the protocols' budgets; none for no such limit
};

// Serves one stream a peer opened, as its data arrives on the session's reader thread:
// multistream-select, then identify, identify push, ping, or a handler's request messages,
// answered in order on the worker pool. What it holds (a message being read, messages waiting
// for their turn, the one being handled with what the handler decodes of it, its reply), as
// allocated, is reserved in the connection's and the protocol's budgets before the handler
// starts, and given back once handled; a message that
// does not fit gets the stream reset, as does a peer that misbehaves on the stream, or one that
// holds its share of the protocol's streams already (the resource manager's quota). While
// enough waits, no more is read: the stream's window fills and the peer waits.
class InboundStream final : public std::enable_shared_from_this<InboundStream>
{
public:
    static constexpr qsizetype MaxRequest = 4 * 1024 * 1024;
    static constexpr int MaxQueuedRequests = 16;
    static constexpr qsizetype MaxQueuedBytes = 1024 * 1024;

    InboundStream(std::shared_ptr<Connection> connection, const StreamServices &services);
    ~InboundStream();
    Q_DISABLE_COPY_MOVE(InboundStream)

    // Called whenever the stream received data or was closed by the peer.
    void process(const std::shared_ptr<YamuxStream> &stream);

private:
    enum class State { Header, Proposals, Serving, Done };

    void processLocked(const std::shared_ptr<YamuxStream> &stream);
    void serve(const std::shared_ptr<YamuxStream> &stream);
    void startRequest(const std::shared_ptr<YamuxStream> &stream);
    void finish(const std::shared_ptr<YamuxStream> &stream, bool reset);
    bool queueHasRoom() const;
    // The buffers, the requests waiting and the one being handled, as allocated.
    qsizetype heldNow() const;
    // Brings the reservations to what is held now; false when a budget refuses.
    bool account(qsizetype held);

    std::weak_ptr<Connection> m_connection;
    const StreamServices &m_services;
    const std::shared_ptr<MemoryBudget> m_memory; // the connection's
    std::shared_ptr<MemoryBudget> m_protocolMemory;
    std::mutex m_lock;
    State m_state = State::Header;
    int m_proposals = 0;
    QByteArray m_protocol;
    QByteArray m_buffer;
    std::deque<QByteArray> m_requests;
    bool m_busy = false;
    qsizetype m_handling = 0; // the request the handler has
    qsizetype m_accounted = 0;
    qsizetype m_protocolAccounted = 0;
    qsizetype m_taken = 0; // taken from the stream, its window not yet given back
    std::unique_ptr<StreamQuota::Claim> m_claim; // the stream's place in its peer's share
};

} // namespace IpfsNode::P2p
