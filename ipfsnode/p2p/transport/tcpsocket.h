#pragma once

#include "bytestream.h"
#include <formats/multiaddress.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>

namespace IpfsNode::P2p {

class TrafficCounter;

// A connected TCP socket with deadlines on every read and write; the bytes that pass go to a
// traffic counter.
class TcpSocket final : public ByteStream
{
public:
    // Takes over a connected descriptor.
    explicit TcpSocket(int fd);
    ~TcpSocket() override;
    Q_DISABLE_COPY_MOVE(TcpSocket)

    static std::unique_ptr<TcpSocket> connect(const Multiaddress::TcpEndpoint &endpoint, Deadline deadline);

    std::optional<QByteArray> readSome(Deadline deadline) override;
    bool write(QByteArrayView data, Deadline deadline) override;

    void setCounter(std::shared_ptr<TrafficCounter> counter) { m_counter = std::move(counter); }
    // Bytes the peer has sent so far, read or waiting to be; safe to ask from any thread.
    std::uint64_t received() const;
    // Ends both directions: a thread blocked in a read returns.
    void shutdown();
    Multiaddress::TcpEndpoint remoteEndpoint() const;

private:
    bool waitFor(short events, Deadline deadline) const;

    int m_fd;
    std::shared_ptr<TrafficCounter> m_counter;
    std::atomic<std::uint64_t> m_received = 0;
};

// The address a socket is bound to; an empty endpoint when it has none.
Multiaddress::TcpEndpoint localEndpoint(int fd);

// The socket address of an endpoint; its length.
socklen_t toSocketAddress(const Multiaddress::TcpEndpoint &endpoint, sockaddr_storage &address);

} // namespace IpfsNode::P2p
