#include "observedaddresses.h"

#include "multiaddress.h"

namespace IpfsNode::P2p {

void ObservedAddresses::add(const QByteArray &observed, const QByteArray &observerId)
{
    const auto endpoint = Multiaddress::tcpEndpoint(observed);
    if (!endpoint || Multiaddress::isUnroutable(endpoint->host))
        return;
    std::lock_guard lock(m_lock);
    Entry entry{endpoint->host, {}};
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].host.isEqual(endpoint->host)) {
            entry.observers = m_entries.takeAt(i).observers;
            break;
        }
    }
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

} // namespace IpfsNode::P2p
