/*
 * Remembers one record's bytes per peer id under a mutex; callers must insert only what has passed
 * verification, since contains merely compares bytes.
 */
#include "verifiedrecords.h"

namespace IpfsNode {

VerifiedRecords &VerifiedRecords::shared()
{
    static VerifiedRecords records;
    return records;
}

bool VerifiedRecords::contains(const QByteArray &peerIdBytes, const QByteArray &record) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_records.constFind(peerIdBytes);
    return it != m_records.cend() && *it == record;
}

void VerifiedRecords::insert(const QByteArray &peerIdBytes, const QByteArray &record)
{
    const std::lock_guard lock(m_mutex);
    // Replacing a known name's record adds no entry, so a full table is cleared only for a new
    // name.
    if (m_records.size() >= MaxEntries && !m_records.contains(peerIdBytes))
        m_records.clear();
    m_records.insert(peerIdBytes, record);
}

} // namespace IpfsNode
