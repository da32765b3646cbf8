#pragma once

#include "bytestream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class TrafficCounter;
class YamuxStream;

// A relayed stream that carries a connection: the relay gives it a time and a data limit (zero
// for none), and once either is reached the stream ends here too, so what rides on it learns
// at once rather than when the relay cuts it. The data limit counts each direction on its own,
// as relays do.
class LimitedStream final : public ByteStream
{
public:
    LimitedStream(std::shared_ptr<YamuxStream> stream, std::chrono::seconds duration, std::uint64_t dataBytes,
                  std::shared_ptr<TrafficCounter> counter, QByteArray buffered = {});

    std::optional<QByteArray> readSome(Deadline deadline) override;
    bool write(QByteArrayView data, Deadline deadline) override;

    // Ends both directions at once.
    void close();
    bool isLimited() const { return m_ends.has_value() || m_dataBytes > 0; }

private:
    bool expired() const;

    const std::shared_ptr<YamuxStream> m_stream;
    const std::optional<Deadline> m_ends;
    const std::uint64_t m_dataBytes;
    const std::shared_ptr<TrafficCounter> m_counter;
    std::mutex m_bufferLock;
    QByteArray m_buffered; // read before the stream was handed over
    std::atomic<std::uint64_t> m_read = 0;
    std::atomic<std::uint64_t> m_written = 0;
};

} // namespace IpfsNode::P2p
