/*
 * Collects what peers report about our own address in two bounded lists, both newest first and
 * under one lock. One counts observer ids per host, whatever the port, and does not age; the other
 * keeps timed sightings per full address, at most one for each observer group, and yields the
 * addresses that enough groups have seen lately.
 */
#include "observedaddresses.h"

#include "multiaddress.h"

#include <algorithm>

namespace IpfsNode::P2p {

QByteArray ObservedAddresses::observerGroup(const QHostAddress &host, const QByteArray &observerId)
{
    // Peers on this machine all share the loopback address, so they are told apart by id.
    if (host.isLoopback())
        return "peer:" + observerId;
    bool v4 = false;
    const quint32 ip4 = host.toIPv4Address(&v4);
    if (v4)
        return "ip4:" + QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = host.toIPv6Address();
    return "ip6:" + QByteArray(reinterpret_cast<const char *>(ip6.c), 7); // the /56
}

void ObservedAddresses::add(const QByteArray &observed, const QByteArray &observerId)
{
    const auto endpoint = Multiaddress::tcpEndpoint(observed);
    if (!endpoint || Multiaddress::isUnroutable(endpoint->host))
        return;
    std::lock_guard lock(m_lock);
    Entry entry{endpoint->host, {}};
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].host.isEqual(endpoint->host)) {
            // Taking the entry out and prepending it below moves the host to the front. The
            // indices shift with it, so the loop must end here.
            entry.observers = m_entries.takeAt(i).observers;
            break;
        }
    }
    // Removed before it is prepended, an observer counts once and becomes the newest: [A, B] with
    // a report from B turns into [B, A]. The cut below then drops the one heard from longest ago.
    entry.observers.removeAll(observerId);
    entry.observers.prepend(observerId);
    if (entry.observers.size() > MaxObserversPerHost)
        entry.observers.resize(MaxObserversPerHost);
    m_entries.prepend(std::move(entry));
    if (m_entries.size() > MaxHosts)
        m_entries.resize(MaxHosts);
}

QList<QHostAddress> ObservedAddresses::hosts() const
{
    QList<QHostAddress> out;
    std::lock_guard lock(m_lock);
    for (const Entry &entry : m_entries)
        out.append(entry.host);
    return out;
}

int ObservedAddresses::observers(const QHostAddress &host) const
{
    std::lock_guard lock(m_lock);
    for (const Entry &entry : m_entries)
        if (entry.host.isEqual(host))
            return int(entry.observers.size());
    return 0;
}

void ObservedAddresses::sighted(const QByteArray &observed, const QByteArray &observerId,
                                const QHostAddress &observerHost, Clock::time_point now)
{
    const auto endpoint = Multiaddress::tcpEndpoint(observed);
    if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host))
        return;
    const QByteArray address = Multiaddress::fromEndpoint(*endpoint);
    const QByteArray group = observerGroup(observerHost, observerId);
    std::lock_guard lock(m_lock);
    // Expired sightings go from every address, not just the one reported, so that the next step
    // can drop addresses left with none before the cap is applied.
    for (Address &known : m_addresses)
        known.sightings.removeIf([&](const Sighting &s) { return now - s.at >= SightingLifetime; });
    m_addresses.removeIf([](const Address &known) { return known.sightings.isEmpty(); });
    Address entry{address, {}};
    for (qsizetype i = 0; i < m_addresses.size(); ++i) {
        if (m_addresses[i].address == address) {
            entry.sightings = m_addresses.takeAt(i).sightings;
            break;
        }
    }
    // A group seen again replaces its earlier sighting: its time is renewed but the count does not
    // grow.
    entry.sightings.removeIf([&](const Sighting &s) { return s.group == group; });
    entry.sightings.prepend({group, now});
    if (entry.sightings.size() > MaxObserversPerHost)
        entry.sightings.resize(MaxObserversPerHost);
    m_addresses.prepend(std::move(entry));
    if (m_addresses.size() > MaxHosts)
        m_addresses.resize(MaxHosts);
}

QList<QByteArray> ObservedAddresses::activated(Clock::time_point now) const
{
    QList<QPair<int, QByteArray>> counted;
    {
        std::lock_guard lock(m_lock);
        for (const Address &known : m_addresses) {
            // Nothing is purged in this const method, so expired sightings may still be listed and
            // are skipped by age. One exactly SightingLifetime old is already out, as in
            // sighted().
            const auto live = std::count_if(known.sightings.cbegin(), known.sightings.cend(),
                                            [&](const Sighting &s) { return now - s.at < SightingLifetime; });
            if (live >= ActivationThreshold)
                counted.append({int(live), known.address});
        }
    }
    // Most groups first; the stable sort leaves ties newest first, so counts 4, 5, 4 for A, B, C
    // give B, A, C.
    std::stable_sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QByteArray> out;
    for (const auto &[count, address] : std::as_const(counted))
        out.append(address);
    return out;
}

} // namespace IpfsNode::P2p
