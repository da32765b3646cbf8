/*
 * Answers repeat lookups of a name from memory: insert works out until when a record's path may be
 * reused, and find returns it up to then while the stored record's file identity is unchanged,
 * both under one mutex.
 */
#include "namecache.h"

#include <QFile>

namespace IpfsNode {

static QByteArray keyOf(const QString &repoPath, const QByteArray &peerIdBytes)
{
    // A file path cannot contain a zero byte, so the separator keeps different pairs of path and
    // peer id from giving the same key.
    return QFile::encodeName(repoPath) + '\0' + peerIdBytes;
}

NameCache &NameCache::shared()
{
    static NameCache cache;
    return cache;
}

std::optional<QByteArray> NameCache::find(const QString &repoPath, const QByteArray &peerIdBytes,
                                          const std::optional<FileIdentity> &file) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(keyOf(repoPath, peerIdBytes));
    if (it == m_entries.cend() || it->file != file || RecordTime::now() >= it->until)
        return std::nullopt;
    return it->value;
}

void NameCache::insert(const QString &repoPath, const QByteArray &peerIdBytes, const IpnsRecord &record,
                       const std::optional<FileIdentity> &file)
{
    const auto endOfLife = IpnsRecord::parseTime(record.validity);
    if (!endOfLife)
        return;
    // A TTL of 0, or one too large for a signed nanosecond count, becomes DefaultTtl.
    const auto ttl = record.ttl > 0 && record.ttl < std::uint64_t(std::chrono::nanoseconds::max().count())
                         ? std::chrono::nanoseconds(record.ttl)
                         : std::chrono::nanoseconds(DefaultTtl);
    // With a TTL of an hour and a record that ends in ten minutes, the entry holds for ten
    // minutes.
    const RecordTime until = std::min(RecordTime::now().plus(ttl), *endOfLife);
    const QByteArray key = keyOf(repoPath, peerIdBytes);
    const std::lock_guard lock(m_mutex);
    if (m_entries.size() >= MaxEntries && !m_entries.contains(key))
        m_entries.clear();
    m_entries.insert(key, Entry{record.value, until, file});
}

} // namespace IpfsNode
