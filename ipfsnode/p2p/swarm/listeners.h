#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace IpfsNode::P2p {

// The swarm's listening sockets and the thread that accepts on them. An accepted connection is
// handed on only once its peer has sent something (the dialling side speaks first): until then
// it waits on the accepting thread, holding no handshake place and no thread, so connections
// that say nothing cost the peers that do nothing. Those that wait are bounded, in all and per
// address (the oldest of the busiest address goes first), and closed after the wait's time.
// Locked by itself.
class Listeners final
{
public:
    struct Limits
    {
        int maxWaiting = 2048;
        int maxWaitingPerAddress = 1024;
        std::chrono::milliseconds waitTimeout{5000};
    };

    Listeners() = default;
    ~Listeners();
    Q_DISABLE_COPY_MOVE(Listeners)

    // Binds the addresses (binary TCP multiaddrs); answers the ones that failed, as lines for
    // the log.
    QStringList listen(const QList<QByteArray> &addresses);
    // Hands each accepted socket that has something to read to `accepted` on the accepting
    // thread until stopped.
    void start(std::function<void(int fd)> accepted, Limits limits);
    // Ends the accepting thread; the sockets stay bound until closed.
    void stop();
    void close();

    // Where we listen (binary, actual ports, unspecified hosts as this machine's addresses).
    QList<QByteArray> addresses() const;
    // Whether one of the sockets listens over the network protocol (IPv4 or IPv6).
    bool listensOver(QAbstractSocket::NetworkLayerProtocol protocol) const;

private:
    struct Listener
    {
        int fd = -1;
        QByteArray address; // as bound
    };

    struct Waiting
    {
        int fd = -1;
        QByteArray host; // the peer's address bytes
        std::chrono::steady_clock::time_point since;
    };

    void acceptLoop(const std::function<void(int fd)> &accepted, const Limits &limits);
    // Makes room for one more waiting connection from `host`.
    static void makeRoom(QList<Waiting> &waiting, const QByteArray &host, const Limits &limits);

    mutable std::mutex m_lock;
    bool m_stopping = false;
    QList<Listener> m_listeners;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_acceptThread;
};

} // namespace IpfsNode::P2p
