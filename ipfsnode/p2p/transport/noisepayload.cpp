/*
 * Encodes and decodes the identity message carried inside the Noise handshake and checks its
 * signature. The sender signs a fixed prefix plus its Noise static key; the receiver rebuilds that
 * text from the static key it received and gets a peer id only if the signature holds. A separate
 * helper derives the peer id of an ed25519 key message without checking a signature.
 */
#include "noisepayload.h"

#include <keys/ed25519key.h>
#include <formats/protobuf.h>
#include <keys/publickey.h>

namespace IpfsNode::P2p {

QByteArray NoisePayload::encode() const
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, identityKey);
    Protobuf::appendBytes(out, 2, identitySignature);
    if (!extensions.isEmpty())
        Protobuf::appendBytes(out, 4, extensions);
    return out;
}

std::optional<NoisePayload> NoisePayload::decode(const QByteArray &message)
{
    NoisePayload payload;
    const bool ok = Protobuf::parse(message, [&payload](const Protobuf::Field &field) {
        // Unknown fields and other wire types are skipped rather than refused, and a repeated
        // field keeps its last value.
        if (field.wireType != 2)
            return true;
        if (field.number == 1)
            payload.identityKey = field.bytes;
        else if (field.number == 2)
            payload.identitySignature = field.bytes;
        else if (field.number == 4)
            payload.extensions = field.bytes;
        return true;
    });
    if (!ok || payload.identityKey.isEmpty() || payload.identitySignature.isEmpty())
        return std::nullopt;
    return payload;
}

QByteArray NoisePayload::signedText(const QByteArray &staticKey)
{
    return QByteArray("noise-libp2p-static-key:") + staticKey;
}

std::optional<QByteArray> NoisePayload::verifiedPeerId(const QByteArray &staticKey) const
{
    const auto key = PublicKey::fromProtobuf(identityKey);
    // The key comes from the message itself, so only the signature shows that its owner vouches
    // for this static key.
    if (!key || !key->verify(signedText(staticKey), identitySignature))
        return std::nullopt;
    return key->peerIdBytes();
}

std::optional<QByteArray> ed25519PeerIdFromPublicKey(const QByteArray &publicKeyMessage)
{
    std::uint64_t type = 0;
    QByteArray data;
    const bool ok = Protobuf::parse(publicKeyMessage, [&](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 0)
            type = field.value;
        else if (field.number == 2 && field.wireType == 2)
            data = field.bytes;
        return true;
    });
    // A missing type stays 0 and is refused; an accepted key gives a 6-byte prefix and 32 key
    // bytes, 38 in all.
    if (!ok || type != 1 || data.size() != 32)
        return std::nullopt;
    // The canonical key message, whatever order or extra fields the sender used.
    return QByteArray::fromHex("002408011220") + data;
}

} // namespace IpfsNode::P2p
