#pragma once

#include "bytestream.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class MemoryBudget;
class YamuxSession;

// One stream of a Yamux session, with its own flow-control windows. Our side reads it as a
// blocking byte stream; the session feeds it from its reader thread. It holds its receive
// window in the session's budget (reserved by the session when it made the stream) until it
// is destroyed.
class YamuxStream final : public ByteStream
{
public:
    YamuxStream(const std::shared_ptr<YamuxSession> &session, std::shared_ptr<MemoryBudget> memory, std::uint32_t id,
                bool inbound);
    ~YamuxStream() override;
    Q_DISABLE_COPY_MOVE(YamuxStream)

    std::uint32_t id() const { return m_id; }
    bool isInbound() const { return m_inbound; }
    QByteArray protocol() const;
    void setProtocol(const QByteArray &protocol);

    std::optional<QByteArray> readSome(Deadline deadline) override;
    bool write(QByteArrayView data, Deadline deadline) override;
    // What has arrived, without waiting; up to `max` bytes.
    QByteArray takeReceived(qsizetype max);
    qsizetype receivedSize() const;
    // The first `max` bytes of what has arrived, left in place (and its window not given back).
    QByteArray peekReceived(qsizetype max) const;
    bool isRemoteClosed() const;
    // Whether `size` bytes fit the peer's window now, so a write would not wait for it.
    bool fitsWindow(qsizetype size) const;
    bool isReset() const;

    // Ends our direction (FIN); the peer may still write.
    void closeWrite();
    // Ends both directions at once (RST).
    void reset();

    // What serves an inbound stream; it lives as long as the stream.
    std::shared_ptr<void> attachment() const;
    void setAttachment(std::shared_ptr<void> attachment);

    // Called by the session's reader thread. False when the data overruns the window we gave.
    bool onData(const QByteArray &data);
    void onWindowUpdate(std::uint32_t delta);
    void onRemoteClose();
    void onReset();

private:
    void acknowledge(qsizetype consumed);
    void forgetIfDone(std::unique_lock<std::mutex> &lock);

    std::weak_ptr<YamuxSession> m_session;
    const std::shared_ptr<MemoryBudget> m_memory;
    const std::uint32_t m_id;
    const bool m_inbound;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_protocol;
    std::shared_ptr<void> m_attachment;
    QByteArray m_received;
    std::uint32_t m_receiveWindow;
    std::uint64_t m_sendWindow;
    std::uint32_t m_unacknowledged = 0;
    bool m_localClosed = false;
    bool m_remoteClosed = false;
    bool m_reset = false;
    bool m_forgotten = false;
};

} // namespace IpfsNode::P2p
