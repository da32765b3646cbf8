/*
 * Holds one encoded IPNS record per key and validates it both on the way in and on the way out. A
 * full store refuses new keys rather than evicting, but still replaces records it has.
 */
#include "recordstore.h"

#include "ipnsvalidator.h"

namespace IpfsNode::Dht {

RecordStore::RecordStore(int maxRecords) : m_maxRecords(maxRecords) {}

bool RecordStore::put(const QByteArray &key, const QByteArray &value)
{
    const auto record = IpnsValidator::validate(key, value);
    if (!record)
        return false;
    std::lock_guard lock(m_mutex);
    const auto kept = m_records.constFind(key);
    if (kept != m_records.constEnd()) {
        // The kept record is validated again: once expired it no longer competes, and a valid
        // newcomer replaces it even with a lower sequence.
        const auto old = IpnsValidator::validate(key, *kept);
        if (old && !IpnsValidator::better(*record, *old))
            return old->encode() == record->encode(); // the same record again is no refusal
    } else if (m_records.size() >= m_maxRecords) {
        return false;
    }
    m_records.insert(key, value);
    return true;
}

std::optional<QByteArray> RecordStore::get(const QByteArray &key)
{
    std::lock_guard lock(m_mutex);
    const auto kept = m_records.constFind(key);
    if (kept == m_records.constEnd())
        return std::nullopt;
    // Expired records are removed here, when asked for, which frees their place.
    if (!IpnsValidator::validate(key, *kept)) {
        m_records.erase(kept);
        return std::nullopt;
    }
    return *kept;
}

} // namespace IpfsNode::Dht
