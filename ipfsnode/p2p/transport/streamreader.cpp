/*
 * Cuts messages and fixed-size blocks out of a byte stream: each read looks in the buffer first,
 * calls fill only while that holds too little, and leaves any surplus for the next read.
 */
#include "streamreader.h"

#include "lengthprefix.h"

namespace IpfsNode::P2p {

bool StreamReader::fill(Deadline deadline)
{
    const auto more = m_stream.readSome(deadline);
    if (!more)
        return false;
    m_buffer.append(*more);
    return true;
}

std::optional<QByteArray> StreamReader::readMessage(qsizetype maxSize, Deadline deadline)
{
    for (;;) {
        const LengthPrefix::Frame frame = LengthPrefix::take(m_buffer, maxSize);
        if (frame.state == LengthPrefix::State::Invalid)
            return std::nullopt;
        if (frame.state == LengthPrefix::State::Complete) {
            m_buffer.remove(0, frame.consumed);
            return frame.body;
        }
        if (!fill(deadline))
            return std::nullopt;
    }
}

std::optional<QByteArray> StreamReader::readExactly(qsizetype size, Deadline deadline)
{
    // A size of 0 returns an empty array without touching the stream; on failure the bytes
    // gathered so far stay buffered.
    while (m_buffer.size() < size)
        if (!fill(deadline))
            return std::nullopt;
    QByteArray out = m_buffer.left(size);
    m_buffer.remove(0, size);
    return out;
}

QByteArray StreamReader::takeBuffered()
{
    return std::exchange(m_buffer, {});
}

} // namespace IpfsNode::P2p
