#pragma once

#include "bytestream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace IpfsNode::P2p {

class MemoryBudget;
class YamuxSession;

// One stream of a Yamux session, with its own flow-control windows. Our side reads it as a
// blocking byte stream; the session feeds it from its reader thread.
//
// What the stream holds is charged to its connection's budget (and so its peer's and the
// swarm's) and, once its protocol is known, to the protocol's: its own state (`StreamCost`,
// reserved by the session when it made the stream), the data that arrived and waits to be read,
// and the window it gave beyond the first. The first window is the protocol's and is given
// with the stream; its bytes are charged as they arrive, and a stream whose data does not fit
// is reset. A window update is given only once its bytes have a place in the budgets: while
// they are full the peer waits, and the update goes out once there is room again (or the
// stream is reset once it has waited too long).
class YamuxStream final : public ByteStream
{
public:
    // What an open stream costs beside its data: its state here and in what serves it.
    static constexpr qsizetype StreamCost = 2 * 1024;
    enum class Arrival { Taken, Overrun, OverBudget };

    YamuxStream(const std::shared_ptr<YamuxSession> &session, std::shared_ptr<MemoryBudget> memory, std::uint32_t id,
                bool inbound);
    ~YamuxStream() override;
    Q_DISABLE_COPY_MOVE(YamuxStream)

    std::uint32_t id() const { return m_id; }
    bool isInbound() const { return m_inbound; }
    QByteArray protocol() const;
    void setProtocol(const QByteArray &protocol);
    // Charges what the stream holds, from now on, to its protocol's budget too; false when
    // that does not fit (the stream is left as it was).
    bool chargeProtocol(std::shared_ptr<MemoryBudget> memory);

    std::optional<QByteArray> readSome(Deadline deadline) override;
    bool write(QByteArrayView data, Deadline deadline) override;
    // What has arrived, without waiting; up to `max` bytes. Its window is given back at once,
    // or, with `giveBack` false, once the caller has charged the bytes elsewhere and calls
    // `giveWindowBack`: a window update never takes the room the bytes' new holder needs.
    QByteArray takeReceived(qsizetype max, bool giveBack = true);
    void giveWindowBack(qsizetype consumed) { acknowledge(consumed); }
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

    // Called by the session's reader thread: whether the data was taken, overran the window
    // we gave, or did not fit the budgets (the caller resets the stream).
    Arrival onData(const QByteArray &data);
    // Gives the window update held back for want of room, if it fits now; resets the stream
    // when it has waited longer than `patience` (streams that each hold memory while they
    // wait for more would otherwise wait for one another).
    void grantWithheld(std::chrono::milliseconds patience);
    void onWindowUpdate(std::uint32_t delta);
    void onRemoteClose();
    void onReset();

private:
    void acknowledge(qsizetype consumed);
    // With m_lock held: gives back the window that was read, when it is large enough and fits
    // the budgets; answers the frame to send (unlocked) or none.
    std::optional<std::uint32_t> grant();
    bool charge(qsizetype bytes);
    void discharge(qsizetype bytes);
    void sendUpdate(std::uint32_t delta);
    void forgetIfDone(std::unique_lock<std::mutex> &lock);

    std::weak_ptr<YamuxSession> m_session;
    const std::shared_ptr<MemoryBudget> m_memory;
    std::shared_ptr<MemoryBudget> m_protocolMemory;
    const std::uint32_t m_id;
    const bool m_inbound;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_protocol;
    std::shared_ptr<void> m_attachment;
    QByteArray m_received;
    // The window the peer may still fill: the part of the first one not yet used, not
    // charged, and the part given by updates, charged when given.
    std::uint32_t m_receiveWindow;
    std::uint32_t m_uncharged;
    std::uint64_t m_sendWindow;
    std::uint32_t m_unacknowledged = 0;
    bool m_withheld = false; // an update waits for room in the budgets, since:
    std::chrono::steady_clock::time_point m_withheldSince;
    qsizetype m_charged = StreamCost;
    bool m_localClosed = false;
    bool m_remoteClosed = false;
    bool m_reset = false;
    bool m_forgotten = false;
};

} // namespace IpfsNode::P2p
