#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

namespace IpfsNode::P2p {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineIn(std::chrono::milliseconds timeout)
{
    return std::chrono::steady_clock::now() + timeout;
}

// An ordered, reliable byte stream: a TCP socket, a secured channel or a muxed stream.
class ByteStream
{
public:
    virtual ~ByteStream() = default;

    // At least one byte; none at the end of the stream, on an error or at the deadline.
    virtual std::optional<QByteArray> readSome(Deadline deadline) = 0;
    // Writes every byte or fails.
    virtual bool write(QByteArrayView data, Deadline deadline) = 0;
};

} // namespace IpfsNode::P2p
