/*
 * Passes reads and writes through to a muxed stream while enforcing an end time and a byte limit
 * for each direction. Both calls check the clock first, and crossing either limit resets the
 * underlying stream, which ends both directions. Bytes read before the handover are served first
 * and count like the rest.
 */
#include "limitedstream.h"

#include "trafficcounter.h"
#include "yamuxstream.h"

namespace IpfsNode::P2p {

LimitedStream::LimitedStream(std::shared_ptr<YamuxStream> stream, std::chrono::seconds duration,
                             std::uint64_t dataBytes, std::shared_ptr<TrafficCounter> counter, QByteArray buffered)
    : m_stream(std::move(stream)),
      m_ends(duration.count() > 0 ? std::optional<Deadline>(deadlineIn(duration)) : std::nullopt),
      m_dataBytes(dataBytes), m_counter(std::move(counter)), m_buffered(std::move(buffered))
{
}

bool LimitedStream::expired() const
{
    return m_ends && std::chrono::steady_clock::now() >= *m_ends;
}

std::optional<QByteArray> LimitedStream::readSome(Deadline deadline)
{
    if (expired()) {
        close();
        return std::nullopt;
    }
    std::optional<QByteArray> data;
    {
        // The lock covers only the swap, so a read waiting on the stream does not hold it.
        std::lock_guard lock(m_bufferLock);
        if (!m_buffered.isEmpty())
            data = std::exchange(m_buffered, {});
    }
    const bool endsFirst = m_ends && *m_ends < deadline;
    if (!data)
        data = m_stream->readSome(endsFirst ? *m_ends : deadline);
    if (!data) {
        // Only the stream's own end time closes it; a caller's earlier deadline leaves it open for
        // another read.
        if (expired())
            close();
        return std::nullopt;
    }
    m_counter->addIn(std::uint64_t(data->size()));
    const std::uint64_t total = m_read += std::uint64_t(data->size());
    // With a limit of 1000, reads of 900 and then 200 make 1100, and the whole second chunk is
    // withheld; exactly 1000 still passes.
    if (m_dataBytes > 0 && total > m_dataBytes) {
        close(); // the relay would have cut it here: what came past the limit is not ours
        return std::nullopt;
    }
    return data;
}

bool LimitedStream::write(QByteArrayView data, Deadline deadline)
{
    if (expired()) {
        close();
        return false;
    }
    // Checked before sending, so data that would cross the limit is refused whole.
    if (m_dataBytes > 0 && m_written + std::uint64_t(data.size()) > m_dataBytes) {
        close();
        return false;
    }
    m_written += std::uint64_t(data.size());
    m_counter->addOut(std::uint64_t(data.size()));
    return m_stream->write(data, m_ends ? std::min(deadline, *m_ends) : deadline);
}

void LimitedStream::close()
{
    m_stream->reset();
}

} // namespace IpfsNode::P2p
