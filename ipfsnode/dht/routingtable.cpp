/*
 * Sorts peers into buckets by how many leading bits their hashed id shares with this node's.
 * Adding, removing, failing and finding a peer compute the same bucket index from its id, so each
 * touches one bucket, while closest gathers them all. The mutex guards the buckets and the
 * callback; hashing and sorting are done outside it.
 */
#include "routingtable.h"

#include <formats/cid.h>

#include <algorithm>
#include <bit>

namespace IpfsNode::Dht {

QByteArray kadKey(const QByteArray &bytes)
{
    return sha256(bytes);
}

int commonPrefixLength(const QByteArray &a, const QByteArray &b)
{
    const qsizetype size = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < size; ++i) {
        const auto x = std::uint8_t(a[i] ^ b[i]);
        // Whole equal bytes count 8 each, then the zero bits leading the first difference. If the
        // second bytes are 0x12 and 0x10, their XOR is 0x02 with 6 leading zeros, giving 8 + 6 =
        // 14. Equal 32-byte keys give 256, hence the 257 buckets.
        if (x != 0)
            return int(i * 8) + std::countl_zero(x);
    }
    return int(size * 8);
}

// Compares the distances as big-endian numbers, the first differing byte deciding. Both keys must
// be at least as long as the target. Equal distances give false, which std::sort needs of its
// ordering.
bool closer(const QByteArray &a, const QByteArray &b, const QByteArray &target)
{
    for (qsizetype i = 0; i < target.size(); ++i) {
        const auto da = std::uint8_t(a.at(i) ^ target.at(i));
        const auto db = std::uint8_t(b.at(i) ^ target.at(i));
        if (da != db)
            return da < db;
    }
    return false;
}

RoutingTable::RoutingTable(const QByteArray &localId) : m_localId(localId), m_localKey(kadKey(localId)) {}

bool RoutingTable::add(const P2p::PeerInfo &peer)
{
    if (peer.id.isEmpty() || peer.id == m_localId)
        return false;
    const QByteArray key = kadKey(peer.id);
    std::function<void()> joined;
    {
        std::lock_guard lock(m_mutex);
        QList<Entry> &bucket = m_buckets[size_t(commonPrefixLength(key, m_localKey))];
        for (qsizetype i = 0; i < bucket.size(); ++i) {
            if (bucket[i].peer.id == peer.id) {
                Entry entry = bucket.takeAt(i);
                entry.failures = 0;
                // A sighting without addresses keeps those already known.
                if (!peer.addresses.isEmpty())
                    entry.peer.addresses = peer.addresses;
                bucket.append(entry); // most recently seen last
                return true;
            }
        }
        if (bucket.size() >= BucketSize)
            return false;
        bucket.append({peer, key});
        // Copied under the lock but called after its release, so the callback can use the table
        // without deadlocking on the mutex.
        joined = m_joined;
    }
    if (joined)
        joined();
    return true;
}

void RoutingTable::setJoined(std::function<void()> joined)
{
    std::lock_guard lock(m_mutex);
    m_joined = std::move(joined);
}

void RoutingTable::remove(const QByteArray &peerId)
{
    const QByteArray key = kadKey(peerId);
    std::lock_guard lock(m_mutex);
    QList<Entry> &bucket = m_buckets[size_t(commonPrefixLength(key, m_localKey))];
    bucket.removeIf([&](const Entry &entry) { return entry.peer.id == peerId; });
}

bool RoutingTable::failed(const QByteArray &peerId)
{
    const QByteArray key = kadKey(peerId);
    std::lock_guard lock(m_mutex);
    QList<Entry> &bucket = m_buckets[size_t(commonPrefixLength(key, m_localKey))];
    for (qsizetype i = 0; i < bucket.size(); ++i) {
        // The count rises only for the matching peer. The first and second failures leave it in
        // place, the third removes it, and add sets the count back to 0.
        if (bucket[i].peer.id == peerId && ++bucket[i].failures >= MaxFailures) {
            bucket.removeAt(i);
            return true;
        }
    }
    return false;
}

QList<P2p::PeerInfo> RoutingTable::closest(const QByteArray &target, int count) const
{
    QList<Entry> all;
    {
        std::lock_guard lock(m_mutex);
        for (const QList<Entry> &bucket : m_buckets)
            all.append(bucket);
    }
    // The entries are copies, so sorting them does not hold up other threads.
    std::sort(all.begin(), all.end(), [&](const Entry &a, const Entry &b) { return closer(a.key, b.key, target); });
    QList<P2p::PeerInfo> peers;
    for (qsizetype i = 0; i < all.size() && i < count; ++i)
        peers.append(all[i].peer);
    return peers;
}

std::optional<P2p::PeerInfo> RoutingTable::find(const QByteArray &peerId) const
{
    const QByteArray key = kadKey(peerId);
    std::lock_guard lock(m_mutex);
    for (const Entry &entry : m_buckets[size_t(commonPrefixLength(key, m_localKey))]) {
        if (entry.peer.id == peerId)
            return entry.peer;
    }
    return std::nullopt;
}

int RoutingTable::size() const
{
    std::lock_guard lock(m_mutex);
    int total = 0;
    for (const QList<Entry> &bucket : m_buckets)
        total += int(bucket.size());
    return total;
}

} // namespace IpfsNode::Dht
