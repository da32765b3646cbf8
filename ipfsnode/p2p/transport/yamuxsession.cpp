#include "yamuxsession.h"

#include "resourcemanager.h"
#include "streamreader.h"
#include "yamuxstream.h"

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

namespace {

// How long a close waits for a frame being written to a slow peer before it closes anyway.
constexpr auto CloseWait = std::chrono::milliseconds(500);

} // namespace

YamuxSession::YamuxSession(std::shared_ptr<ByteStream> channel, QByteArray buffered, bool client, Limits limits)
    : m_channel(std::move(channel)), m_initial(std::move(buffered)), m_client(client), m_limits(limits),
      m_memory(limits.memory ? limits.memory : std::make_shared<MemoryBudget>(ResourceLimits::ConnectionMemory)),
      m_nextId(client ? 1 : 2), m_refusalCredit(limits.maxRefusedStreams)
{
}

bool YamuxSession::mayRefuse()
{
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - m_lastRefusal).count();
    m_lastRefusal = now;
    m_refusalCredit = std::min<double>(m_limits.maxRefusedStreams, m_refusalCredit + seconds * m_limits.refusalsPerSecond);
    if (m_refusalCredit < 1)
        return false;
    m_refusalCredit -= 1;
    return true;
}

void YamuxSession::setHandlers(StreamHandler onOpened, StreamHandler onReadable)
{
    m_onOpened = std::move(onOpened);
    m_onReadable = std::move(onReadable);
}

bool YamuxSession::isRemoteId(std::uint32_t id) const
{
    // The dialling side opens odd streams, the listening side even ones.
    return id != 0 && (id % 2 == 1) != m_client;
}

bool YamuxSession::sendFrame(const YamuxFrame &frame, QByteArrayView payload, Deadline deadline)
{
    if (m_closed)
        return false;
    QByteArray out = frame.encode();
    out.append(payload);
    std::unique_lock lock(m_sendLock, std::defer_lock);
    if (!lock.try_lock_until(deadline) || m_closed)
        return false;
    if (m_channel->write(out, deadline))
        return true;
    // Part of the frame may have gone out: nothing after it could be read right, so the
    // session ends here (a peer that does not read for a whole deadline is dropped). Every
    // stream ends with it at once: their readers and writers would otherwise wait for their
    // own deadlines, since the reader thread sees the end only with the peer's next frame.
    m_closed = true;
    lock.unlock();
    for (const auto &stream : streams())
        stream->onReset();
    return false;
}

std::shared_ptr<YamuxStream> YamuxSession::openStream(Deadline deadline)
{
    std::unique_lock lock(m_lock);
    if (m_closed || m_nextId > 0x7fffffff || !m_memory->reserve(YamuxStream::StreamCost))
        return nullptr;
    const std::uint32_t id = m_nextId;
    m_nextId += 2;
    auto stream = std::make_shared<YamuxStream>(shared_from_this(), m_memory, id, false);
    m_streams.insert(id, stream);
    lock.unlock();
    YamuxFrame frame;
    frame.type = YamuxFrame::WindowUpdate;
    frame.flags = YamuxFrame::Syn;
    frame.streamId = id;
    if (!sendFrame(frame, {}, deadline)) {
        forget(id);
        return nullptr;
    }
    return stream;
}

void YamuxSession::forget(std::uint32_t id)
{
    std::lock_guard lock(m_lock);
    const auto stream = m_streams.take(id);
    if (stream && stream->isInbound())
        --m_inboundOpen;
    m_unnegotiated.remove(id);
}

void YamuxSession::negotiated(std::uint32_t id)
{
    std::lock_guard lock(m_lock);
    m_unnegotiated.remove(id);
}

void YamuxSession::resetStalledNegotiations()
{
    QList<std::shared_ptr<YamuxStream>> stalled;
    {
        std::lock_guard lock(m_lock);
        const auto since = std::chrono::steady_clock::now() - m_limits.negotiationTimeout;
        for (auto it = m_unnegotiated.cbegin(); it != m_unnegotiated.cend(); ++it)
            if (it.value() <= since)
                if (const auto stream = m_streams.value(it.key()))
                    stalled.append(stream);
    }
    for (const auto &stream : std::as_const(stalled))
        stream->reset();
}

void YamuxSession::grantWithheldWindows()
{
    for (const auto &stream : streams())
        stream->grantWithheld(m_limits.withheldWindowTimeout);
}

QList<std::shared_ptr<YamuxStream>> YamuxSession::streams() const
{
    std::lock_guard lock(m_lock);
    return m_streams.values();
}

void YamuxSession::goAway(YamuxFrame::GoAwayCode code)
{
    std::unique_lock lock(m_sendLock, std::defer_lock);
    const bool turn = lock.try_lock_for(CloseWait);
    if (m_closed.exchange(true) || !turn)
        return; // closed already, or a write to a peer that does not read holds the channel
    YamuxFrame frame;
    frame.type = YamuxFrame::GoAway;
    frame.length = code;
    m_channel->write(frame.encode(), deadlineIn(CloseWait));
}

QString YamuxSession::handleStreamFrame(const YamuxFrame &frame, const QByteArray &payload)
{
    std::shared_ptr<YamuxStream> stream;
    bool opened = false;
    {
        std::unique_lock lock(m_lock);
        stream = m_streams.value(frame.streamId);
        if (frame.has(YamuxFrame::Syn)) {
            if (stream || !isRemoteId(frame.streamId))
                return u"stream id %1 reused or of the wrong side"_s.arg(frame.streamId);
            // A new stream's own state has its place from the start (its data is charged as it
            // arrives): one that does not fit the budget is refused like one past the stream limit.
            if (m_inboundOpen >= m_limits.maxInboundStreams || !m_memory->reserve(YamuxStream::StreamCost)) {
                if (!mayRefuse())
                    return u"too many streams"_s;
                lock.unlock();
                YamuxFrame refuse;
                refuse.type = YamuxFrame::WindowUpdate;
                refuse.flags = YamuxFrame::Rst;
                refuse.streamId = frame.streamId;
                sendFrame(refuse, {}, deadlineIn(std::chrono::seconds(10)));
                return {};
            }
            stream = std::make_shared<YamuxStream>(shared_from_this(), m_memory, frame.streamId, true);
            m_streams.insert(frame.streamId, stream);
            m_unnegotiated.insert(frame.streamId, std::chrono::steady_clock::now());
            ++m_inboundOpen;
            opened = true;
        }
    }
    if (!stream)
        return {}; // a stream already closed or reset: late frames are dropped
    if (opened) {
        YamuxFrame ack;
        ack.type = YamuxFrame::WindowUpdate;
        ack.flags = YamuxFrame::Ack;
        ack.streamId = frame.streamId;
        sendFrame(ack, {}, deadlineIn(std::chrono::seconds(10)));
        if (m_onOpened)
            m_onOpened(stream);
    }
    if (frame.type == YamuxFrame::WindowUpdate) {
        stream->onWindowUpdate(frame.length);
    } else if (!payload.isEmpty()) {
        switch (stream->onData(payload)) {
        case YamuxStream::Arrival::Taken:
            break;
        case YamuxStream::Arrival::Overrun:
            return u"the peer overran a stream window"_s;
        case YamuxStream::Arrival::OverBudget:
            // Within the window, past what its scopes have room for: the stream goes, the
            // connection and its other streams stay.
            stream->reset();
            break;
        }
    }
    if (frame.has(YamuxFrame::Rst))
        stream->onReset();
    else if (frame.has(YamuxFrame::Fin))
        stream->onRemoteClose();
    if (stream->isInbound() && m_onReadable && (!payload.isEmpty() || frame.has(YamuxFrame::Fin)))
        m_onReadable(stream);
    return {};
}

QString YamuxSession::run()
{
    StreamReader reader(*m_channel, std::exchange(m_initial, {}));
    QString reason;
    while (reason.isEmpty() && !m_closed) {
        const auto header = reader.readExactly(YamuxFrame::HeaderSize, deadlineIn(m_limits.idleTimeout));
        if (!header) {
            reason = u"connection closed"_s;
            break;
        }
        const auto frame = YamuxFrame::decode(*header);
        if (!frame) {
            reason = u"malformed frame header"_s;
            goAway(YamuxFrame::ProtocolError);
            break;
        }
        switch (frame->type) {
        case YamuxFrame::Data: {
            // No window we give is larger: such a frame overruns whatever stream it names, and
            // is refused before its bytes are read.
            if (frame->length > YamuxFrame::InitialWindow) {
                reason = u"the peer overran a stream window"_s;
                break;
            }
            const auto payload = reader.readExactly(frame->length, deadlineIn(std::chrono::seconds(60)));
            if (!payload) {
                reason = u"connection closed"_s;
                break;
            }
            reason = handleStreamFrame(*frame, *payload);
            break;
        }
        case YamuxFrame::WindowUpdate:
            reason = handleStreamFrame(*frame, {});
            break;
        case YamuxFrame::Ping:
            if (frame->has(YamuxFrame::Syn)) {
                YamuxFrame pong;
                pong.type = YamuxFrame::Ping;
                pong.flags = YamuxFrame::Ack;
                pong.length = frame->length;
                sendFrame(pong, {}, deadlineIn(std::chrono::seconds(10)));
            }
            break;
        case YamuxFrame::GoAway:
            reason = u"the peer went away"_s;
            break;
        }
        if (!reason.isEmpty() && reason != u"connection closed"_s && reason != u"the peer went away"_s)
            goAway(YamuxFrame::ProtocolError);
    }
    m_closed = true;
    for (const auto &stream : streams())
        stream->onReset();
    return reason.isEmpty() ? u"closed"_s : reason;
}

} // namespace IpfsNode::P2p
