#pragma once

#include "bytestream.h"
#include "memorybudget.h"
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
// every frame; streams are opened and written from any thread. Every stream holds what it has
// in the session's memory budget (see `YamuxStream`): a new stream that does not fit is
// refused, one whose data does not fit is reset, and window updates are given only within what
// is left, so the peer waits while the budget is full. Streams a
// peer opens at once are all taken while they fit; one whose protocol is not agreed on within
// the negotiation time is reset (what a stream's protocol may hold is limited once it is known,
// by whoever serves it). A peer that breaks the protocol, overruns a window or is refused
// streams faster than the refusal rate allows ends the session.
// The session owns its channel: a stream that outlives its connection still writes to a live
// object, and once the session is closed nothing more is written at all.
class YamuxSession final : public std::enable_shared_from_this<YamuxSession>
{
public:
    struct Limits
    {
        int maxInboundStreams = 256; // open at once; more are reset
        // An inbound stream whose protocol is not agreed on within this is reset.
        std::chrono::milliseconds negotiationTimeout{10000};
        // A stream whose window update has waited this long for room in the budgets is reset.
        std::chrono::milliseconds withheldWindowTimeout{10000};
        // Refused streams: a burst of this many, then this many a second, past which the
        // peer is cut off.
        int maxRefusedStreams = 256;
        double refusalsPerSecond = 32;
        std::chrono::seconds idleTimeout{300};
        // The connection's budget; a session of its own when none is given.
        std::shared_ptr<MemoryBudget> memory;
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
    // An inbound stream's protocol is agreed on: it no longer counts as unnegotiated.
    void negotiated(std::uint32_t id);
    // Resets the inbound streams still without a protocol past the negotiation time; called
    // now and then (the swarm's upkeep).
    void resetStalledNegotiations();
    // Gives the window updates held back for want of room that fit now, and resets the streams
    // that waited past the limit; called now and then (the swarm's upkeep), as room a budget
    // gets back may come from another connection.
    void grantWithheldWindows();
    const std::shared_ptr<MemoryBudget> &memory() const { return m_memory; }

private:
    QString handleStreamFrame(const YamuxFrame &frame, const QByteArray &payload);
    bool isRemoteId(std::uint32_t id) const;
    // With m_lock held: whether one more refusal stays within the rate.
    bool mayRefuse();

    const std::shared_ptr<ByteStream> m_channel;
    // Held for each frame written; `m_closed` is set under it, so no frame follows the close.
    std::timed_mutex m_sendLock;
    QByteArray m_initial;
    const bool m_client;
    const Limits m_limits;
    const std::shared_ptr<MemoryBudget> m_memory;
    StreamHandler m_onOpened;
    StreamHandler m_onReadable;
    mutable std::mutex m_lock;
    QHash<std::uint32_t, std::shared_ptr<YamuxStream>> m_streams;
    std::uint32_t m_nextId;
    int m_inboundOpen = 0;
    QHash<std::uint32_t, std::chrono::steady_clock::time_point> m_unnegotiated; // since when
    double m_refusalCredit;
    std::chrono::steady_clock::time_point m_lastRefusal = std::chrono::steady_clock::now();
    std::atomic<bool> m_closed = false;
};

} // namespace IpfsNode::P2p
