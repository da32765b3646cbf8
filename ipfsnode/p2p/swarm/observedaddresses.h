#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <chrono>
#include <mutex>

namespace IpfsNode::P2p {

// Where peers see us from: the hosts of the addresses they report in identify's observedAddr,
// most recently seen first; and the whole addresses that peers which dialled one of our listen
// ports report, which we announce once enough of them agree. Each peer (for addresses, each
// network) counts for what it reported last only. Bounded: a few hosts and a few addresses, a
// few observers each; past that, what the fewest report goes.
class ObservedAddresses final
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int MaxHosts = 16;
    static constexpr int MaxObserversPerHost = 8;
    // Observers that must report an address before we announce it: one peer, or several on
    // one network, cannot make us announce whatever it likes.
    static constexpr int ActivationThreshold = 4;
    // How long a report counts once it is not made again (the swarm repeats the reports of the
    // connections still open).
    static constexpr std::chrono::minutes SightingLifetime{10};

    // Takes a binary multiaddr a peer reported; anything but a routable TCP address is passed over.
    void add(const QByteArray &observed, const QByteArray &observerId);
    QList<QHostAddress> hosts() const;
    // How many peers reported the host.
    int observers(const QHostAddress &host) const;

    // A peer at `observerHost` that dialled one of our listen ports sees us at `observed` (a
    // binary TCP multiaddr). Peers count by where they are, their IPv4 host or IPv6 /48,
    // except those on this machine, which count one each.
    void sighted(const QByteArray &observed, const QByteArray &observerId, const QHostAddress &observerHost,
                 Clock::time_point now = Clock::now());
    // The addresses (binary, TCP) that at least ActivationThreshold observers reported within
    // SightingLifetime, the most observed first.
    QList<QByteArray> activated(Clock::time_point now = Clock::now()) const;

    // Which network a peer at `host` stands for when peers are counted: its IPv4 host or IPv6
    // /48; on this machine each peer alone.
    static QByteArray observerGroup(const QHostAddress &host, const QByteArray &peerId);

private:
    struct Entry
    {
        QHostAddress host;
        QList<QByteArray> observers;
    };
    struct Sighting
    {
        QByteArray group;
        Clock::time_point at;
    };
    struct Address
    {
        QByteArray address;
        QList<Sighting> sightings; // most recent first, one per observer group
    };

    mutable std::mutex m_lock;
    QList<Entry> m_entries; // most recent first
    QList<Address> m_addresses; // most recent first
};

} // namespace IpfsNode::P2p
