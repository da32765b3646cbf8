#pragma once

#include <QByteArray>

#include <optional>

namespace IpfsNode::P2p {

// The libp2p payload of the Noise handshake: the sender's identity key (a PublicKey message)
// and its signature over "noise-libp2p-static-key:" and the Noise static key.
struct NoisePayload
{
    QByteArray identityKey;
    QByteArray identitySignature;
    QByteArray extensions;

    QByteArray encode() const;
    static std::optional<NoisePayload> decode(const QByteArray &message);

    static QByteArray signedText(const QByteArray &staticKey);
    // The peer id of an identity key of any supported type whose signature over `staticKey`
    // holds; none otherwise.
    std::optional<QByteArray> verifiedPeerId(const QByteArray &staticKey) const;
};

// The identity-multihash peer id of a PublicKey message of an ed25519 key; none for other keys.
std::optional<QByteArray> ed25519PeerIdFromPublicKey(const QByteArray &publicKeyMessage);

} // namespace IpfsNode::P2p
