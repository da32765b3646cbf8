/*
 * Gathers what peers say our address is and works out which reports enough of them share. add()
 * keeps hosts with the peers that named them, while sighted() keeps whole addresses with the
 * networks that named them and when, from which activated() picks those worth announcing. Both
 * move the reported item to the front of a short list, withdraw the reporter's earlier word and
 * then drop the least supported item past the bound. One lock covers both lists, and readers get
 * copies.
 */
#include "observedaddresses.h"

#include <formats/multiaddress.h>

#include <algorithm>

namespace IpfsNode::P2p {

// The prefixes keep the three kinds of key apart. An IPv4-mapped IPv6 host converts to IPv4, so a
// peer counts the same whichever way its socket shows it.
QByteArray ObservedAddresses::observerGroup(const QHostAddress &host, const QByteArray &observerId)
{
    if (host.isLoopback())
        return "peer:" + observerId;
    bool v4 = false;
    const quint32 ip4 = host.toIPv4Address(&v4);
    if (v4)
        return "ip4:" + QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = host.toIPv6Address();
    return "ip6:" + QByteArray(reinterpret_cast<const char *>(ip6.c), 6); // the /48, a site's network
}

void ObservedAddresses::add(const QByteArray &observed, const QByteArray &observerId)
{
    const auto endpoint = Multiaddress::tcpEndpoint(observed);
    if (!endpoint || Multiaddress::isUnroutable(endpoint->host))
        return;
    std::lock_guard lock(m_lock);
    // The entry is taken out of the list while the observer's old reports are removed. Left in, it
    // would be erased whenever this observer was its only one.
    Entry entry{endpoint->host, {}};
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].host.isEqual(endpoint->host)) {
            entry.observers = m_entries.takeAt(i).observers;
            break;
        }
    }
    // A peer sees us at one host at a time: what it said before no longer counts.
    for (Entry &other : m_entries)
        other.observers.removeAll(observerId);
    m_entries.removeIf([](const Entry &other) { return other.observers.isEmpty(); });
    entry.observers.removeAll(observerId);
    // The newest observer stands first, so cutting the list to size drops those heard from longest
    // ago.
    entry.observers.prepend(observerId);
    if (entry.observers.size() > MaxObserversPerHost)
        entry.observers.resize(MaxObserversPerHost);
    m_entries.prepend(std::move(entry));
    // Past the bound, another host goes: the one the fewest peers report, the least recent of them.
    while (m_entries.size() > MaxHosts) {
        // The search starts at the least recent entry and moves only on a strictly smaller count,
        // so ties cost the older one. Index 0, just added, is spared: counts 1, 3, 2, 2 lose the
        // last entry.
        qsizetype fewest = m_entries.size() - 1;
        for (qsizetype i = fewest - 1; i > 0; --i)
            if (m_entries[i].observers.size() < m_entries[fewest].observers.size())
                fewest = i;
        m_entries.removeAt(fewest);
    }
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
    // Rebuilt from the parsed endpoint, so the byte comparison below sees one form of each
    // address.
    const QByteArray address = Multiaddress::fromEndpoint(*endpoint);
    const QByteArray group = observerGroup(observerHost, observerId);
    std::lock_guard lock(m_lock);
    // Expired sightings go before the lists are cut to size, so they take no place from live ones.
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
    // One network reports one address at a time: what it said before no longer counts, so a
    // peer that says many cannot push out what others agree on.
    for (Address &known : m_addresses)
        known.sightings.removeIf([&](const Sighting &s) { return s.group == group; });
    m_addresses.removeIf([](const Address &known) { return known.sightings.isEmpty(); });
    // With the group's older sighting removed before the new one is added, the size of the list is
    // the number of distinct networks. Three peers behind one IPv4 host count as one.
    entry.sightings.removeIf([&](const Sighting &s) { return s.group == group; });
    entry.sightings.prepend({group, now});
    if (entry.sightings.size() > MaxObserversPerHost)
        entry.sightings.resize(MaxObserversPerHost);
    m_addresses.prepend(std::move(entry));
    // Past the bound, another address goes: the one the fewest report, the least recent of them.
    while (m_addresses.size() > MaxHosts) {
        qsizetype fewest = m_addresses.size() - 1;
        for (qsizetype i = fewest - 1; i > 0; --i)
            if (m_addresses[i].sightings.size() < m_addresses[fewest].sightings.size())
                fewest = i;
        m_addresses.removeAt(fewest);
    }
}

// Ages are checked again here because expired sightings are removed only when sighted() runs;
// after a quiet spell the list may still hold some.
QList<QByteArray> ObservedAddresses::activated(Clock::time_point now) const
{
    QList<QPair<int, QByteArray>> counted;
    {
        std::lock_guard lock(m_lock);
        for (const Address &known : m_addresses) {
            const auto live = std::count_if(known.sightings.cbegin(), known.sightings.cend(),
                                            [&](const Sighting &s) { return now - s.at < SightingLifetime; });
            if (live >= ActivationThreshold)
                counted.append({int(live), known.address});
        }
    }
    // The stable sort leaves addresses with equal counts in list order, the most recently seen
    // first.
    std::stable_sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QByteArray> out;
    for (const auto &[count, address] : std::as_const(counted))
        out.append(address);
    return out;
}

} // namespace IpfsNode::P2p
