#pragma once

#include "bytestream.h"
#include "yamuxframe.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class YamuxStream;

// A Yamux session over a secured channel ("/yamux/1.0.0"). One thread runs `run`, which reads
// every frame; streams are opened and written from any thread. A peer that breaks the
// protocol, overruns a window, floods streams or exceeds the buffer budget ends the session.
// The session owns its channel: a stream that outlives its connection still writes to a live
// object, and once the session is closed nothing more is written at all.
class YamuxSession final : public std::enable_shared_from_this<YamuxSession>
{
public:
    struct Limits
    {
        int maxInboundStreams = 128;  // open at once; more are reset
        int maxRefusedStreams = 256;  // resets past which the peer is cut off
        qsizetype maxBuffered = 16 * 1024 * 1024; // received and not yet handled, all streams
        std::chrono::seconds idleTimeout{300};
    };
    using StreamHandler = std::function<void(const std::shared_ptr<YamuxStream> &)>;

    YamuxSession(std::shared_ptr<ByteStream> channel, QByteArray buffered, bool client, Limits limits);
    Q_DISABLE_COPY_MOVE(YamuxSession)

    // `onOpened` sees each new inbound stream, `onReadable` each inbound stream that received
    // data or was closed by the peer; both on the reader thread. Set before `run`.
    void setHandlers(StreamHandler onOpened, StreamHandler onReadable);

    // Reads frames until the session ends; answers why it ended.
    QString run();
    std::shared_ptr<YamuxStream> openStream(Deadline deadline);
    bool isClosed() const { return m_closed; }
    // Sends a last GoAway frame and closes the session: no frame is written after it.
    void goAway(YamuxFrame::GoAwayCode code);
    QList<std::shared_ptr<YamuxStream>> streams() const;

    // For the streams.
    bool sendFrame(const YamuxFrame &frame, QByteArrayView payload, Deadline deadline);
    void forget(std::uint32_t id);
    bool reserve(qsizetype bytes);
    void release(qsizetype bytes);

private:
    QString handleStreamFrame(const YamuxFrame &frame, const QByteArray &payload);
    bool isRemoteId(std::uint32_t id) const;

    const std::shared_ptr<ByteStream> m_channel;
    // Held for each frame written; `m_closed` is set under it, so no frame follows the close.
    std::timed_mutex m_sendLock;
    QByteArray m_initial;
    const bool m_client;
    const Limits m_limits;
    StreamHandler m_onOpened;
    StreamHandler m_onReadable;
    mutable std::mutex m_lock;
    QHash<std::uint32_t, std::shared_ptr<YamuxStream>> m_streams;
    std::uint32_t m_nextId;
    int m_inboundOpen = 0;
    int m_refused = 0;
    std::atomic<qsizetype> m_buffered = 0;
    std::atomic<bool> m_closed = false;
};

} // namespace IpfsNode::P2p
