/*
 * Counts open streams by protocol under one lock: claim takes a place and returns a Claim, whose
 * destructor gives it back through release.
 */
#include "streamquota.h"

namespace IpfsNode::P2p {

std::unique_ptr<StreamQuota::Claim> StreamQuota::claim(const QByteArray &protocol)
{
    {
        std::lock_guard lock(m_lock);
        int &open = m_open[protocol];
        if (open >= m_perProtocol) {
            // The lookup above has just inserted a zero entry; under a limit of 0 it must not stay
            // behind.
            if (open == 0)
                m_open.remove(protocol);
            return nullptr;
        }
        ++open;
    }
    return std::make_unique<Claim>(shared_from_this(), protocol);
}

int StreamQuota::open(const QByteArray &protocol) const
{
    std::lock_guard lock(m_lock);
    return m_open.value(protocol);
}

void StreamQuota::release(const QByteArray &protocol)
{
    std::lock_guard lock(m_lock);
    const auto it = m_open.find(protocol);
    if (it != m_open.end() && --*it <= 0)
        m_open.erase(it);
}

} // namespace IpfsNode::P2p
