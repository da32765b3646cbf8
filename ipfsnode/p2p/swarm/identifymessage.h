#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <optional>

namespace IpfsNode::P2p {

// The identify message ("/ipfs/id/1.0.0", "/ipfs/id/push/1.0.0"): who a peer is, where it
// listens, where it sees us and what it speaks.
struct IdentifyMessage
{
    QByteArray protocolVersion;
    QByteArray agentVersion;
    QByteArray publicKey; // a PublicKey message
    QList<QByteArray> listenAddresses; // binary multiaddrs
    QByteArray observedAddress;
    QByteArrayList protocols;
    QByteArray signedPeerRecord;

    static constexpr qsizetype MaxSize = 64 * 1024;
    static constexpr int MaxEntries = 256;

    QByteArray encode() const;
    // None for a malformed message, one too large, or one with too many addresses or protocols.
    static std::optional<IdentifyMessage> decode(const QByteArray &message);

    // False when the message names a key that is broken or is not the key of `peerId` (the
    // identity the secure channel proved): such a message says nothing true about the peer.
    bool keyBelongsTo(const QByteArray &peerId) const;
};

} // namespace IpfsNode::P2p
