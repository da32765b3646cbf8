#include "verifiedblocks.h"

namespace IpfsNode {

std::optional<VerifiedBlocks::Entry> VerifiedBlocks::find(const QByteArray &multihash) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(multihash);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void VerifiedBlocks::insert(const QByteArray &multihash, const FileIdentity &identity, const QByteArray &bytes)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now - std::chrono::nanoseconds(identity.changedNs) < RacyWindow)
        return;
    const bool small = bytes.size() <= SmallBlockBytes;
    const std::lock_guard lock(m_mutex);
    if (const auto old = m_entries.constFind(multihash); old != m_entries.cend())
        m_bytes -= old->bytes.size();
    if (m_entries.size() >= MaxEntries || (small && m_bytes + bytes.size() > MaxBytes)) {
        m_entries.clear();
        m_bytes = 0;
    }
    m_entries.insert(multihash, Entry{identity, small ? bytes : QByteArray()});
    if (small)
        m_bytes += bytes.size();
}

} // namespace IpfsNode
