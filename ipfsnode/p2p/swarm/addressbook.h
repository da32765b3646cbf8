#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <chrono>
#include <optional>

namespace IpfsNode::P2p {

// Where peers can be dialled, as identify and our own dials taught us: direct TCP addresses,
// and "<relay's address>/p2p/<relay>/p2p-circuit" addresses through relays that hold the peers'
// reservations. Bounded: so many peers (the one learnt about longest ago goes first), so many
// direct and so many circuit addresses each; a peer's circuit addresses hold while it is
// connected and for a while after it left, as its reservations do not last. Not locked: the
// connection table holds its own lock around it.
class AddressBook final
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int MaxPeers = 4096;
    static constexpr int MaxDirectPerPeer = 16;
    static constexpr int MaxCircuitsPerPeer = 4;
    static constexpr std::chrono::minutes CircuitLifetime{10};

    explicit AddressBook(QByteArray localId) : m_localId(std::move(localId)) {}

    // An address a dial of ours reached the peer at (TCP, without /p2p).
    void reached(const QByteArray &peerId, const QByteArray &address);
    // The listen addresses of the peer's identify: direct ones join those known, and its circuit
    // addresses (the well-formed ones) replace those known, as it holds reservations now.
    void identified(const QByteArray &peerId, const QList<QByteArray> &listenAddresses);
    // The peer's last connection closed: its circuit addresses are kept a while longer.
    void disconnected(const QByteArray &peerId, Clock::time_point now = Clock::now());
    // Direct addresses first, then circuit ones still held.
    QList<QByteArray> addresses(const QByteArray &peerId, Clock::time_point now = Clock::now()) const;
    bool contains(const QByteArray &peerId) const { return m_peers.contains(peerId); }
    qsizetype size() const { return m_peers.size(); }
    QList<QByteArray> peerIds() const { return m_peers.keys(); }

    // The address to keep for a circuit address the peer gave: without a trailing /p2p, when it
    // names a relay with a well-formed peer id (neither the peer itself nor us) at a dialable
    // TCP address, and no other target. None for anything else.
    static std::optional<QByteArray> circuitToKeep(const QByteArray &address, const QByteArray &peerId,
                                                   const QByteArray &localId);
    // A sha2-256 multihash, or an identity multihash of a public key that parses.
    static bool isWellFormedPeerId(const QByteArray &peerId);

private:
    struct Entry
    {
        QList<QByteArray> direct;
        QList<QByteArray> circuits;
        std::optional<Clock::time_point> circuitsUntil; // unset while connected
        std::uint64_t touched = 0;
    };

    Entry &entry(const QByteArray &peerId);

    const QByteArray m_localId;
    QHash<QByteArray, Entry> m_peers;
    std::uint64_t m_clock = 0;
};

} // namespace IpfsNode::P2p
