/*
 * Holds the current reachability and the address that goes with it behind one lock, and tells
 * listeners of a change after that lock is released.
 */
#include "reachability.h"

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

Reachability::Status Reachability::status() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

QByteArray Reachability::publicAddress() const
{
    std::lock_guard lock(m_lock);
    return m_address;
}

void Reachability::onChange(Listener listener)
{
    std::lock_guard lock(m_lock);
    m_listeners.push_back(std::move(listener));
}

void Reachability::set(Status status, const QByteArray &publicAddress)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_lock);
        // The address follows each call, even one that repeats the status: a second Public with
        // another address replaces it without a word to the listeners.
        m_address = status == Status::Public ? publicAddress : QByteArray();
        if (m_status == status)
            return;
        m_status = status;
        listeners = m_listeners;
    }
    // Called without the lock, so a listener may itself call status() or onChange().
    for (const Listener &listener : listeners)
        listener(status);
}

QString Reachability::name(Status status)
{
    switch (status) {
    case Status::Public: return u"Public"_s;
    case Status::Private: return u"Private"_s;
    case Status::Unknown: break;
    }
    return u"Unknown"_s;
}

} // namespace IpfsNode::P2p
