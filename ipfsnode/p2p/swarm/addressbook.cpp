/*
 * Remembers per peer the addresses to dial it at, filled from successful dials and from identify,
 * and read back with direct addresses ahead of circuit ones. Both writers go through entry(),
 * which creates the record, evicts another when the book is full and marks it as the latest
 * touched. Circuit addresses have no end until disconnected() sets one, and the next identify
 * clears it.
 */
#include "addressbook.h"

#include <formats/multiaddress.h>

#include <keys/publickey.h>

namespace IpfsNode::P2p {

bool AddressBook::isWellFormedPeerId(const QByteArray &peerId)
{
    // Two prefix bytes, the hash code and the length 0x20, plus a 32-byte digest make 34.
    if (peerId.size() == 34 && peerId.startsWith("\x12\x20"))
        return true;
    return PublicKey::fromPeerId(peerId).has_value();
}

std::optional<QByteArray> AddressBook::circuitToKeep(const QByteArray &address, const QByteArray &peerId,
                                                     const QByteArray &localId)
{
    const auto circuit = Multiaddress::circuit(address);
    if (!circuit || (!circuit->targetId.isEmpty() && circuit->targetId != peerId))
        return std::nullopt;
    // A relay that is the peer itself or this node offers no separate way to reach the peer.
    if (circuit->relayId == peerId || circuit->relayId == localId || !isWellFormedPeerId(circuit->relayId))
        return std::nullopt;
    // The relay itself is dialled directly: a circuit through a circuit is not kept.
    const auto relay = Multiaddress::tcpEndpoint(circuit->relayAddress);
    if (!relay || relay->port == 0 || Multiaddress::isUnroutable(relay->host))
        return std::nullopt;
    // Rebuilt from its parts, with the relay's id put in and the target left out, so that
    // spellings with and without a target come out the same and identified() can spot duplicates.
    return Multiaddress::circuitThrough(Multiaddress::withPeerId(circuit->relayAddress, circuit->relayId));
}

AddressBook::Entry &AddressBook::entry(const QByteArray &peerId)
{
    auto it = m_peers.find(peerId);
    if (it == m_peers.end()) {
        // Room is made before the insert, so the new peer cannot be the one evicted. The victim is
        // found by a scan of the whole table. The reference returned holds only until the table
        // next changes.
        if (m_peers.size() >= MaxPeers) {
            auto oldest = m_peers.begin();
            for (auto at = m_peers.begin(); at != m_peers.end(); ++at)
                if (at->touched < oldest->touched)
                    oldest = at;
            m_peers.erase(oldest);
        }
        it = m_peers.insert(peerId, {});
    }
    it->touched = ++m_clock;
    return *it;
}

void AddressBook::reached(const QByteArray &peerId, const QByteArray &address)
{
    Entry &known = entry(peerId);
    const QByteArray plain = Multiaddress::withoutPeerId(address);
    // Once the list is full, new addresses are dropped and the earlier ones stay.
    if (!known.direct.contains(plain) && known.direct.size() < MaxDirectPerPeer)
        known.direct.append(plain);
}

void AddressBook::identified(const QByteArray &peerId, const QList<QByteArray> &listenAddresses)
{
    Entry &known = entry(peerId);
    QList<QByteArray> circuits;
    for (const QByteArray &address : listenAddresses) {
        if (Multiaddress::tcpEndpoint(address)) {
            const QByteArray plain = Multiaddress::withoutPeerId(address);
            if (!known.direct.contains(plain) && known.direct.size() < MaxDirectPerPeer)
                known.direct.append(plain);
        } else if (const auto circuit = circuitToKeep(address, peerId, m_localId)) {
            if (!circuits.contains(*circuit) && circuits.size() < MaxCircuitsPerPeer)
                circuits.append(*circuit);
        }
    }
    // Replaced even by an empty list: a peer that no longer announces circuits loses those known.
    known.circuits = circuits;
    known.circuitsUntil.reset();
}

void AddressBook::disconnected(const QByteArray &peerId, Clock::time_point now)
{
    // Looked up without entry(), so a closing connection neither creates a record nor makes it
    // look recently used.
    const auto it = m_peers.find(peerId);
    if (it != m_peers.end() && !it->circuits.isEmpty())
        it->circuitsUntil = now + CircuitLifetime;
}

QList<QByteArray> AddressBook::addresses(const QByteArray &peerId, Clock::time_point now) const
{
    const auto it = m_peers.constFind(peerId);
    if (it == m_peers.cend())
        return {};
    QList<QByteArray> out = it->direct;
    // Ten minutes after the disconnect the circuits are no longer returned, though they stay
    // stored; at 9:59 they still are.
    if (!it->circuitsUntil || now < *it->circuitsUntil)
        out += it->circuits;
    return out;
}

} // namespace IpfsNode::P2p
