/*
 * Moves one stream's bytes both ways under Yamux flow control and keeps the memory budgets in step
 * with them. Arriving frames enter through onData, onWindowUpdate, onRemoteClose and onReset;
 * reading the data out leads through acknowledge and grant to a window update, while write spends
 * the window the peer gave. m_lock guards the state both sides share and is let go before any call
 * into the session; m_changed wakes waiting readers and writers. forgetIfDone retires the stream
 * once it is reset or closed in both directions.
 */
#include "yamuxstream.h"

#include "memorybudget.h"
#include "yamuxframe.h"
#include "yamuxsession.h"

namespace IpfsNode::P2p {

namespace {

constexpr qsizetype MaxDataFrame = 64 * 1024;

} // namespace

YamuxStream::YamuxStream(const std::shared_ptr<YamuxSession> &session, std::shared_ptr<MemoryBudget> memory,
                         std::uint32_t id, bool inbound)
    : m_session(session), m_memory(std::move(memory)), m_id(id), m_inbound(inbound), m_receiveWindow(YamuxFrame::InitialWindow),
      m_uncharged(YamuxFrame::InitialWindow), m_sendWindow(YamuxFrame::InitialWindow)
{
}

// m_charged still holds StreamCost and whatever was never read, so each budget gets back exactly
// what the stream had in it.
YamuxStream::~YamuxStream()
{
    m_memory->release(m_charged);
    if (m_protocolMemory)
        m_protocolMemory->release(m_charged);
}

// Needs m_lock held. The bytes go into both budgets or neither: when the protocol's refuses, the
// connection's reservation is undone, as discharge later releases the same amount from both.
bool YamuxStream::charge(qsizetype bytes)
{
    if (bytes <= 0)
        return true;
    if (!m_memory->reserve(bytes))
        return false;
    if (m_protocolMemory && !m_protocolMemory->reserve(bytes)) {
        m_memory->release(bytes);
        return false;
    }
    m_charged += bytes;
    return true;
}

void YamuxStream::discharge(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    m_memory->release(bytes);
    if (m_protocolMemory)
        m_protocolMemory->release(bytes);
    m_charged -= bytes;
}

bool YamuxStream::chargeProtocol(std::shared_ptr<MemoryBudget> memory)
{
    std::lock_guard lock(m_lock);
    if (m_protocolMemory || !memory)
        return true;
    // The new budget takes on the whole m_charged, since discharge and the destructor will release
    // those same bytes from it. With 2 KiB of StreamCost and 10 KiB unread, 12 KiB must fit.
    if (!memory->reserve(m_charged))
        return false;
    m_protocolMemory = std::move(memory);
    return true;
}

QByteArray YamuxStream::protocol() const
{
    std::lock_guard lock(m_lock);
    return m_protocol;
}

void YamuxStream::setProtocol(const QByteArray &protocol)
{
    {
        std::lock_guard lock(m_lock);
        m_protocol = protocol;
    }
    if (const auto session = m_session.lock(); session && m_inbound)
        session->negotiated(m_id);
}

std::shared_ptr<void> YamuxStream::attachment() const
{
    std::lock_guard lock(m_lock);
    return m_attachment;
}

void YamuxStream::setAttachment(std::shared_ptr<void> attachment)
{
    std::lock_guard lock(m_lock);
    m_attachment = std::move(attachment);
}

// Data that came before the peer's close is still handed out. nullopt means nothing was there at a
// close, a reset or the deadline; isRemoteClosed and isReset tell these apart.
std::optional<QByteArray> YamuxStream::readSome(Deadline deadline)
{
    std::unique_lock lock(m_lock);
    m_changed.wait_until(lock, deadline, [this] { return !m_received.isEmpty() || m_remoteClosed || m_reset; });
    if (m_received.isEmpty())
        return std::nullopt;
    QByteArray out = std::exchange(m_received, {});
    // Released before acknowledge, so the window update can be charged to the room these bytes
    // just left.
    discharge(out.size());
    lock.unlock();
    acknowledge(out.size());
    return out;
}

QByteArray YamuxStream::takeReceived(qsizetype max, bool giveBack)
{
    std::unique_lock lock(m_lock);
    QByteArray out = m_received.left(max);
    m_received.remove(0, out.size());
    // Removing bytes can keep the allocation, which the budgets no longer count; a fresh array
    // lets it go.
    if (m_received.isEmpty())
        m_received = QByteArray();
    discharge(out.size());
    lock.unlock();
    if (giveBack && !out.isEmpty())
        acknowledge(out.size());
    return out;
}

qsizetype YamuxStream::receivedSize() const
{
    std::lock_guard lock(m_lock);
    return m_received.size();
}

QByteArray YamuxStream::peekReceived(qsizetype max) const
{
    std::lock_guard lock(m_lock);
    return m_received.left(max);
}

bool YamuxStream::isRemoteClosed() const
{
    std::lock_guard lock(m_lock);
    return m_remoteClosed;
}

bool YamuxStream::fitsWindow(qsizetype size) const
{
    std::lock_guard lock(m_lock);
    return m_sendWindow >= std::uint64_t(size);
}

bool YamuxStream::isReset() const
{
    std::lock_guard lock(m_lock);
    return m_reset;
}

void YamuxStream::acknowledge(qsizetype consumed)
{
    std::unique_lock lock(m_lock);
    m_unacknowledged += std::uint32_t(consumed);
    const auto delta = grant();
    // Sending may wait up to ten seconds, so the decision is made under the lock and the frame
    // goes out after it.
    lock.unlock();
    if (delta)
        sendUpdate(*delta);
}

std::optional<std::uint32_t> YamuxStream::grant()
{
    if (m_reset || m_remoteClosed) {
        m_withheld = false;
        return std::nullopt;
    }
    // Small reads are gathered into one update: with Yamux's initial window of 256 KiB, a read of
    // 100 KiB sends nothing, and 60 KiB more send one update of 160 KiB.
    if (m_unacknowledged < YamuxFrame::InitialWindow / 2)
        return std::nullopt;
    // The bytes a window update lets the peer send have their place before it goes out.
    if (!charge(m_unacknowledged)) {
        // The time is set on the first refusal only; later tries keep it, so grantWithheld
        // measures the whole wait.
        if (!std::exchange(m_withheld, true))
            m_withheldSince = std::chrono::steady_clock::now();
        return std::nullopt;
    }
    m_withheld = false;
    m_receiveWindow += m_unacknowledged;
    return std::exchange(m_unacknowledged, 0);
}

void YamuxStream::grantWithheld(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_lock);
    if (!m_withheld)
        return;
    const auto delta = grant();
    // Judged after the retry: a grant, or a close by the peer, has cleared m_withheld by now, so
    // only an update still refused leads to a reset.
    const bool waitedTooLong = m_withheld && std::chrono::steady_clock::now() - m_withheldSince >= patience;
    lock.unlock();
    if (delta)
        sendUpdate(*delta);
    else if (waitedTooLong)
        reset();
}

void YamuxStream::sendUpdate(std::uint32_t delta)
{
    const auto session = m_session.lock();
    if (!session)
        return;
    YamuxFrame frame;
    frame.type = YamuxFrame::WindowUpdate;
    frame.streamId = m_id;
    frame.length = delta;
    session->sendFrame(frame, {}, deadlineIn(std::chrono::seconds(10)));
}

bool YamuxStream::write(QByteArrayView data, Deadline deadline)
{
    const auto session = m_session.lock();
    qsizetype sent = 0;
    while (session && sent < data.size()) {
        std::unique_lock lock(m_lock);
        m_changed.wait_until(lock, deadline, [this] { return m_sendWindow > 0 || m_reset || m_localClosed; });
        // The wait also ends at the deadline, hence the second look at the window. False may come
        // after earlier chunks have gone out.
        if (m_reset || m_localClosed || m_sendWindow == 0)
            return false;
        // With 256 KiB of window, 200 KiB go out as frames of 64, 64, 64 and 8 KiB. Each chunk is
        // taken off the window before the lock is let go, so two writers cannot spend the same
        // bytes.
        const qsizetype chunk = std::min<qsizetype>({data.size() - sent, qsizetype(m_sendWindow), MaxDataFrame});
        m_sendWindow -= std::uint64_t(chunk);
        lock.unlock();
        YamuxFrame frame;
        frame.type = YamuxFrame::Data;
        frame.streamId = m_id;
        frame.length = std::uint32_t(chunk);
        if (!session->sendFrame(frame, data.sliced(sent, chunk), deadline)) {
            // The chunk's window is spent though its frame failed, so the stream cannot go on;
            // onReset marks it without sending an RST.
            onReset();
            return false;
        }
        sent += chunk;
    }
    return session && sent == data.size();
}

void YamuxStream::closeWrite()
{
    std::unique_lock lock(m_lock);
    if (m_localClosed || m_reset)
        return;
    // Set before the lock is let go, so a second call sends no second FIN and later writes are
    // refused.
    m_localClosed = true;
    lock.unlock();
    if (const auto session = m_session.lock()) {
        YamuxFrame frame;
        frame.type = YamuxFrame::Data;
        frame.flags = YamuxFrame::Fin;
        frame.streamId = m_id;
        session->sendFrame(frame, {}, deadlineIn(std::chrono::seconds(10)));
    }
    lock.lock();
    forgetIfDone(lock);
}

void YamuxStream::reset()
{
    std::unique_lock lock(m_lock);
    if (m_reset)
        return;
    // After a FIN from both sides the stream is over for the peer too, and no RST is sent.
    const bool fullyClosed = m_localClosed && m_remoteClosed;
    m_reset = true;
    m_changed.notify_all();
    lock.unlock();
    if (const auto session = m_session.lock(); session && !fullyClosed) {
        YamuxFrame frame;
        frame.type = YamuxFrame::WindowUpdate;
        frame.flags = YamuxFrame::Rst;
        frame.streamId = m_id;
        session->sendFrame(frame, {}, deadlineIn(std::chrono::seconds(10)));
    }
    lock.lock();
    forgetIfDone(lock);
}

YamuxStream::Arrival YamuxStream::onData(const QByteArray &data)
{
    std::lock_guard lock(m_lock);
    if (m_reset || m_remoteClosed)
        return Arrival::Taken; // late data of a stream we gave up: dropped
    const auto size = std::uint32_t(data.size());
    if (size > m_receiveWindow)
        return Arrival::Overrun;
    // What comes within the first window is charged now; what comes within an update was
    // charged when the update was given.
    const std::uint32_t fresh = std::min(size, m_uncharged);
    if (!charge(fresh))
        return Arrival::OverBudget;
    // Keeps m_charged equal to StreamCost plus the unread bytes plus m_receiveWindow minus
    // m_uncharged. Say 160 KiB of a 256 KiB first window were read and given back: the window is
    // 256 KiB again, 96 KiB of it uncharged. A frame of 100 KiB then charges 96 KiB, and its other
    // 4 KiB were paid for by the update.
    m_uncharged -= fresh;
    m_receiveWindow -= size;
    m_received += data;
    m_changed.notify_all();
    return Arrival::Taken;
}

void YamuxStream::onWindowUpdate(std::uint32_t delta)
{
    std::lock_guard lock(m_lock);
    // The sum is made in 64 bits, so it does not wrap before the cap applies.
    m_sendWindow = std::min<std::uint64_t>(m_sendWindow + delta, std::uint64_t(1) << 32);
    m_changed.notify_all();
}

void YamuxStream::onRemoteClose()
{
    std::unique_lock lock(m_lock);
    m_remoteClosed = true;
    // Nothing more comes: the window given beyond the first is not needed.
    discharge(m_receiveWindow - m_uncharged);
    // With both at zero a repeated close discharges nothing. Unread data stays charged until it is
    // taken.
    m_receiveWindow = m_uncharged = 0;
    m_changed.notify_all();
    forgetIfDone(lock);
}

void YamuxStream::onReset()
{
    std::unique_lock lock(m_lock);
    m_reset = true;
    m_changed.notify_all();
    forgetIfDone(lock);
}

// Called with m_lock held, and returns with it released when the stream is retired, so callers
// touch no state afterwards. m_forgotten lets that happen once, whichever of the closing paths
// gets here first.
void YamuxStream::forgetIfDone(std::unique_lock<std::mutex> &lock)
{
    if (m_forgotten || !(m_reset || (m_localClosed && m_remoteClosed)))
        return;
    m_forgotten = true;
    // A stream that ended by two FINs skips this: its unread data can still be taken by whoever
    // holds it.
    if (m_reset) { // never read now, and nothing more comes
        discharge(m_received.size() + (m_receiveWindow - m_uncharged));
        m_received = QByteArray();
        m_receiveWindow = m_uncharged = 0;
    }
    lock.unlock();
    if (const auto session = m_session.lock())
        session->forget(m_id);
}

} // namespace IpfsNode::P2p
