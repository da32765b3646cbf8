#pragma once

#include "bytestream.h"

namespace IpfsNode::P2p {

// Reads whole frames from a byte stream and keeps what arrives beyond them for the next read.
class StreamReader final
{
public:
    explicit StreamReader(ByteStream &stream, QByteArray buffered = {})
        : m_stream(stream), m_buffer(std::move(buffered))
    {
    }

    // One varint-length-prefixed message; none on a bad or oversized length, the end of the
    // stream or the deadline.
    std::optional<QByteArray> readMessage(qsizetype maxSize, Deadline deadline);
    std::optional<QByteArray> readExactly(qsizetype size, Deadline deadline);
    // What was read past the last frame.
    QByteArray takeBuffered();

private:
    bool fill(Deadline deadline);

    ByteStream &m_stream;
    QByteArray m_buffer;
};

} // namespace IpfsNode::P2p
