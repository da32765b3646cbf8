#pragma once

#include <p2p/swarm/messagenetwork.h>

#include <QByteArray>
#include <QList>

#include <array>
#include <functional>
#include <mutex>

namespace IpfsNode::Dht {

// The distance key of a peer id or a DHT key: sha256 of its bytes.
QByteArray kadKey(const QByteArray &bytes);
// Leading bits that two 32-byte keys share.
int commonPrefixLength(const QByteArray &a, const QByteArray &b);
// Whether `a` is closer than `b` to `target` by XOR distance.
bool closer(const QByteArray &a, const QByteArray &b, const QByteArray &target);

// Kademlia k-buckets around this node's id. Peers are kept in the order they were seen; a
// full bucket takes a new peer only in place of one that failed. A peer leaves after failing
// several queries in a row: one lost answer (a busy peer, a dropped connection) does not cost
// its place. Safe to use from any thread.
class RoutingTable final
{
public:
    static constexpr int BucketSize = 20;
    // Queries in a row a peer may fail before it leaves the table.
    static constexpr int MaxFailures = 3;

    explicit RoutingTable(const QByteArray &localId);

    // Adds or refreshes the peer; false when its bucket is full (or it is this node).
    bool add(const P2p::PeerInfo &peer);
    // Called (on the thread that added it) whenever a peer new to the table entered it.
    void setJoined(std::function<void()> joined);
    void remove(const QByteArray &peerId);
    // A query to the peer failed; true when that was one too many and it left the table.
    bool failed(const QByteArray &peerId);
    // Up to `count` peers closest to the 32-byte `target`, closest first.
    QList<P2p::PeerInfo> closest(const QByteArray &target, int count = BucketSize) const;
    std::optional<P2p::PeerInfo> find(const QByteArray &peerId) const;
    int size() const;

private:
    struct Entry
    {
        P2p::PeerInfo peer;
        QByteArray key;
        int failures = 0; // in a row
    };

    QByteArray m_localId;
    QByteArray m_localKey;
    mutable std::mutex m_mutex;
    std::array<QList<Entry>, 257> m_buckets;
    std::function<void()> m_joined;
};

} // namespace IpfsNode::Dht
