/*
 * Counts reserved bytes in a chain of scopes without locks; a refusal further up undoes what the
 * lower scopes had taken.
 */
#include "memorybudget.h"

namespace IpfsNode::P2p {

MemoryBudget::MemoryBudget(qsizetype limit, std::shared_ptr<MemoryBudget> parent)
    : m_limit(limit), m_parent(std::move(parent))
{
}

bool MemoryBudget::reserve(qsizetype bytes)
{
    if (bytes <= 0)
        return true;
    qsizetype used = m_used.load();
    do {
        // Subtracting avoids the overflow that `used + bytes` could hit; a failed exchange reloads
        // `used` and the check repeats.
        if (bytes > m_limit - used)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    if (m_parent && !m_parent->reserve(bytes)) {
        m_used -= bytes;
        return false;
    }
    return true;
}

void MemoryBudget::release(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    m_used -= bytes;
    if (m_parent)
        m_parent->release(bytes);
}

} // namespace IpfsNode::P2p
