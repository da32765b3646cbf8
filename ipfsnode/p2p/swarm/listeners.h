#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>

namespace IpfsNode::P2p {

// The swarm's listening sockets and the thread that accepts on them. Locked by itself.
class Listeners final
{
public:
    Listeners() = default;
    ~Listeners();
    Q_DISABLE_COPY_MOVE(Listeners)

    // Binds the addresses (binary TCP multiaddrs); answers the ones that failed, as lines for
    // the log.
    QStringList listen(const QList<QByteArray> &addresses);
    // Hands each accepted socket to `accepted` on the accepting thread until stopped.
    void start(std::function<void(int fd)> accepted);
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

    void acceptLoop(const std::function<void(int fd)> &accepted);

    mutable std::mutex m_lock;
    bool m_stopping = false;
    QList<Listener> m_listeners;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_acceptThread;
};

} // namespace IpfsNode::P2p
