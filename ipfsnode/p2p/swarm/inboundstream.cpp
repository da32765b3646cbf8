#include "inboundstream.h"

#include "connection.h"
#include <formats/varint.h>
#include "identifymessage.h"
#include <p2p/transport/lengthprefix.h>
#include <p2p/transport/memorybudget.h>
#include <p2p/transport/multistream.h>
#include "protocolids.h"
#include <p2p/transport/resourcemanager.h>
#include "workerpool.h"
#include <p2p/transport/yamuxstream.h>

namespace IpfsNode::P2p {

namespace {

constexpr qsizetype PingSize = 32;

Deadline writeDeadline()
{
    return deadlineIn(std::chrono::seconds(10));
}

// Writes from the session's reader thread: the window updates that a full window waits for
// arrive on that same thread, so such a write must fit the window or not happen.
bool writeNow(YamuxStream &stream, const QByteArray &data)
{
    return stream.fitsWindow(data.size()) && stream.write(data, writeDeadline());
}

// Gives back what a buffer no longer needs: all of it once emptied, else what lies far past
// its contents (a 4 MiB request read and handled leaves a little behind, not 4 MiB).
void trim(QByteArray &buffer)
{
    if (buffer.isEmpty())
        buffer = QByteArray();
    else if (buffer.capacity() > 2 * buffer.size() + 64 * 1024)
        buffer.squeeze();
}

// The size of the frame `buffer` starts with, its length prefix included, once that prefix is
// complete and within `maxSize`.
std::optional<qsizetype> frameSize(const QByteArray &buffer, qsizetype maxSize)
{
    qsizetype end = 0;
    while (end < buffer.size() && end < 10 && (uchar(buffer[end]) & 0x80))
        ++end;
    if (end == buffer.size() || end >= 10)
        return std::nullopt;
    qsizetype pos = 0;
    const auto length = readVarint(buffer, pos);
    if (!length || *length > std::uint64_t(maxSize))
        return std::nullopt;
    return pos + qsizetype(*length);
}

} // namespace

InboundStream::InboundStream(std::shared_ptr<Connection> connection, const StreamServices &services)
    : m_connection(connection), m_services(services), m_memory(connection->session().memory())
{
}

InboundStream::~InboundStream()
{
    account(0);
}

bool InboundStream::account(qsizetype held)
{
    if (held > m_accounted && !m_memory->reserve(held - m_accounted))
        return false;
    if (held < m_accounted)
        m_memory->release(m_accounted - held);
    m_accounted = held;
    if (!m_protocolMemory)
        return true;
    if (held > m_protocolAccounted && !m_protocolMemory->reserve(held - m_protocolAccounted))
        return false;
    if (held < m_protocolAccounted)
        m_protocolMemory->release(m_protocolAccounted - held);
    m_protocolAccounted = held;
    return true;
}

qsizetype InboundStream::heldNow() const
{
    // What stays allocated counts, not what is filled: a buffer keeps what it grew to.
    qsizetype held = m_buffer.capacity() + m_handling;
    for (const QByteArray &request : m_requests)
        held += request.capacity();
    return held;
}

bool InboundStream::queueHasRoom() const
{
    qsizetype queued = 0;
    for (const QByteArray &request : m_requests)
        queued += request.size();
    return int(m_requests.size()) < MaxQueuedRequests && queued < MaxQueuedBytes;
}

void InboundStream::finish(const std::shared_ptr<YamuxStream> &stream, bool reset)
{
    m_state = State::Done;
    m_buffer.clear();
    m_requests.clear();
    if (reset)
        stream->reset();
    else
        stream->closeWrite();
}

void InboundStream::process(const std::shared_ptr<YamuxStream> &stream)
{
    std::lock_guard lock(m_lock);
    processLocked(stream);
    // A request being filled keeps the size its length gave it.
    if (m_state != State::Serving || frameSize(m_buffer, MaxRequest).value_or(0) <= m_buffer.size())
        trim(m_buffer);
    if (!account(heldNow())) {
        // Past the budget: this stream goes, the connection and its other streams stay.
        finish(stream, true);
        account(0);
    } else if (m_taken > 0) {
        // What was taken has its place here now: the peer may send as much again.
        stream->giveWindowBack(std::exchange(m_taken, 0));
    }
}

void InboundStream::processLocked(const std::shared_ptr<YamuxStream> &stream)
{
    if (m_state == State::Done)
        return;
    if (stream->isReset()) {
        finish(stream, true);
        return;
    }
    // Takes what has arrived, as far as the state allows: little while negotiating, a whole
    // request while serving, nothing while enough requests wait.
    const auto takeMore = [&] {
        const bool handled = m_state == State::Serving && m_protocol != Protocol::Ping
                             && m_protocol != Protocol::Identify && m_protocol != Protocol::IdentifyPush;
        const qsizetype limit = handled ? MaxRequest + 16 : IdentifyMessage::MaxSize + 16;
        if (m_buffer.size() < limit && queueHasRoom()) {
            const qsizetype arrived = std::min(stream->receivedSize(), limit - m_buffer.size());
            if (handled && arrived > 0) {
                // A request's buffer is made as large as its length says once, and has its
                // place in the budgets before it is filled and before the stream's window is
                // given back: no copies while it grows, no memory held past what was counted,
                // no window granted to a stream past the budget. The bytes taken from the
                // stream are charged there until taken, and here once taken (`process`).
                const QByteArray head = m_buffer.size() >= 10 ? m_buffer.left(10) : m_buffer + stream->peekReceived(10);
                const qsizetype needed = std::max(frameSize(head, MaxRequest).value_or(0), m_buffer.size() + arrived);
                if (needed > m_buffer.capacity()) {
                    if (!account(heldNow() - m_buffer.capacity() + needed - arrived))
                        return false;
                    m_buffer.reserve(needed);
                }
            }
            const QByteArray more = stream->takeReceived(handled ? arrived : limit - m_buffer.size(), false);
            m_taken += more.size();
            m_buffer += more;
            if (m_services.count && !m_protocol.isEmpty())
                m_services.count(m_protocol, more.size(), 0);
        }
        return true;
    };
    const bool negotiating = m_state != State::Serving;
    if (!takeMore()) {
        finish(stream, true);
        return;
    }
    while (m_state == State::Header || m_state == State::Proposals) {
        const LengthPrefix::Frame frame = Multistream::decode(m_buffer);
        if (frame.state == LengthPrefix::State::Invalid) {
            finish(stream, true);
            return;
        }
        if (frame.state == LengthPrefix::State::Incomplete) {
            if (stream->isRemoteClosed())
                finish(stream, true);
            return;
        }
        m_buffer.remove(0, frame.consumed);
        if (m_state == State::Header) {
            if (frame.body != Multistream::Header || !writeNow(*stream, Multistream::encode(Multistream::Header))) {
                finish(stream, true);
                return;
            }
            m_state = State::Proposals;
            continue;
        }
        if (!m_services.protocols().contains(frame.body)) {
            if (++m_proposals > Multistream::MaxProposals
                || !writeNow(*stream, Multistream::encode(Multistream::NotAvailable))) {
                finish(stream, true);
                return;
            }
            continue;
        }
        m_protocol = frame.body;
        stream->setProtocol(m_protocol);
        if (m_services.resources) {
            // Past the peer's share of this protocol the stream goes before it is answered;
            // its streams of other protocols keep their room.
            const auto connection = m_connection.lock();
            m_claim = connection ? m_services.resources->streamQuota(connection->peerId())->claim(m_protocol) : nullptr;
            if (!m_claim) {
                finish(stream, true);
                return;
            }
            m_protocolMemory = m_services.resources->protocolScope(m_protocol);
            // What the stream itself holds counts to its protocol too.
            if (!stream->chargeProtocol(m_protocolMemory)) {
                finish(stream, true);
                return;
            }
        }
        QByteArray answer = Multistream::encode(m_protocol);
        if (m_protocol == Protocol::Identify) {
            const auto connection = m_connection.lock();
            if (connection)
                answer += LengthPrefix::encode(m_services.identify(*connection));
        }
        if (!writeNow(*stream, answer)) {
            finish(stream, true);
            return;
        }
        m_state = State::Serving;
        if (m_protocol == Protocol::Identify)
            stream->closeWrite();
        if (const auto take = m_services.taker ? m_services.taker(m_protocol) : nullptr) {
            const auto connection = m_connection.lock();
            m_state = State::Done;
            if (!connection) {
                stream->reset();
                return;
            }
            stream->giveWindowBack(std::exchange(m_taken, 0)); // the taker holds what it is given
            take(connection, stream, std::exchange(m_buffer, {}));
            return;
        }
    }
    if (negotiating && !takeMore()) { // what came with the negotiation
        finish(stream, true);
        return;
    }
    serve(stream);
}

void InboundStream::serve(const std::shared_ptr<YamuxStream> &stream)
{
    const bool closed = stream->isRemoteClosed();
    if (m_protocol == Protocol::Ping) {
        while (m_buffer.size() >= PingSize) {
            if (!writeNow(*stream, m_buffer.left(PingSize))) {
                finish(stream, true);
                return;
            }
            m_buffer.remove(0, PingSize);
        }
        if (closed)
            finish(stream, false);
        return;
    }
    if (m_protocol == Protocol::Identify) {
        m_buffer.clear(); // nothing is expected from the peer here
        if (closed)
            m_state = State::Done;
        return;
    }
    if (m_protocol == Protocol::IdentifyPush) {
        if (m_buffer.size() > IdentifyMessage::MaxSize + 8) {
            finish(stream, true);
            return;
        }
        if (!closed)
            return;
        const LengthPrefix::Frame frame = LengthPrefix::take(m_buffer, IdentifyMessage::MaxSize);
        const auto message = frame.state == LengthPrefix::State::Complete ? IdentifyMessage::decode(frame.body)
                                                                           : std::nullopt;
        const auto connection = m_connection.lock();
        if (message && connection && message->keyBelongsTo(connection->peerId()))
            m_services.identified(*connection, *message);
        finish(stream, !message);
        return;
    }
    while (int(m_requests.size()) < MaxQueuedRequests) {
        if (frameSize(m_buffer, MaxRequest) == m_buffer.size()) {
            // The buffer is one whole request: it becomes the request, not copied.
            qsizetype pos = 0;
            readVarint(m_buffer, pos);
            m_buffer.remove(0, pos);
            m_requests.push_back(std::exchange(m_buffer, {}));
            break;
        }
        const LengthPrefix::Frame frame = LengthPrefix::take(m_buffer, MaxRequest);
        if (frame.state == LengthPrefix::State::Invalid) {
            finish(stream, true);
            return;
        }
        if (frame.state == LengthPrefix::State::Incomplete)
            break;
        m_buffer.remove(0, frame.consumed);
        m_requests.push_back(frame.body);
    }
    if (!m_busy && !m_requests.empty()) {
        startRequest(stream);
        return;
    }
    if (closed && !m_busy && m_requests.empty())
        finish(stream, !m_buffer.isEmpty() || stream->receivedSize() > 0);
}

void InboundStream::startRequest(const std::shared_ptr<YamuxStream> &stream)
{
    const auto handler = m_services.handler(m_protocol);
    const auto connection = m_connection.lock();
    if (!handler || !connection) {
        finish(stream, true);
        return;
    }
    m_busy = true;
    QByteArray request = std::move(m_requests.front());
    m_requests.pop_front();
    // Held until the handler is done with it: the request, and as much again for what the
    // handler decodes from it (a message's fields are copies of its bytes). It has its place
    // in the budgets before the handler starts, or the stream goes.
    m_handling = 2 * request.capacity();
    if (!account(heldNow())) {
        m_busy = false;
        m_handling = 0;
        finish(stream, true);
        return;
    }
    auto self = shared_from_this();
    const QByteArray peerId = connection->peerId();
    const bool posted = m_services.pool->post([self, stream, handler, peerId, request] {
        const std::optional<QByteArray> reply = handler(peerId, request);
        bool fits = true;
        if (reply) {
            // The reply is held, beside the request, until it is written.
            std::lock_guard lock(self->m_lock);
            self->m_handling = request.capacity() + reply->capacity();
            fits = self->account(self->heldNow());
        }
        if (reply && fits) {
            // The length and the body go out one after the other: no framed copy of a large reply.
            const QByteArray prefix = varint(std::uint64_t(reply->size()));
            if (self->m_services.count)
                self->m_services.count(self->m_protocol, 0, prefix.size() + reply->size());
            if (!stream->write(prefix, writeDeadline()) || !stream->write(*reply, writeDeadline()))
                stream->reset();
        } else if (reply) {
            stream->reset(); // a reply past the budget is not sent
        } else {
            stream->closeWrite();
        }
        {
            std::lock_guard lock(self->m_lock);
            self->m_busy = false;
            self->m_handling = 0;
        }
        self->process(stream);
    });
    if (!posted) {
        m_busy = false;
        m_handling = 0;
        finish(stream, true);
    }
}

} // namespace IpfsNode::P2p
