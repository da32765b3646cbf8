#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <mutex>

namespace IpfsNode::P2p {

// Where peers see us from: the hosts of the addresses they report in identify's observedAddr,
// most recently seen first. Bounded: a few hosts, a few observers each; the oldest go.
class ObservedAddresses final
{
public:
    static constexpr int MaxHosts = 16;
    static constexpr int MaxObserversPerHost = 8;

    // Takes a binary multiaddr a peer reported; anything but a routable TCP address is passed over.
    void add(const QByteArray &observed, const QByteArray &observerId);
    QList<QHostAddress> hosts() const;
    // How many peers reported the host.
    int observers(const QHostAddress &host) const;

private:
    struct Entry
    {
        QHostAddress host;
        QList<QByteArray> observers;
    };

    mutable std::mutex m_lock;
    QList<Entry> m_entries; // most recent first
};

} // namespace IpfsNode::P2p
