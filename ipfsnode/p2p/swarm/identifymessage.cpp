/*
 * Converts the identify message to and from its protobuf fields and checks the key it carries
 * against a peer id. Both directions work on the bare message; the length prefix is added and
 * removed by the streams that carry it. `decode` checks size and form only, so a receiver calls
 * `keyBelongsTo` before using what the message says.
 */
#include "identifymessage.h"

#include <formats/protobuf.h>
#include <keys/publickey.h>

namespace IpfsNode::P2p {

// Empty optional fields are left out, but the two version fields are written even when empty. The
// limits of `decode` are not applied here.
QByteArray IdentifyMessage::encode() const
{
    QByteArray out;
    if (!publicKey.isEmpty())
        Protobuf::appendBytes(out, 1, publicKey);
    for (const QByteArray &address : listenAddresses)
        Protobuf::appendBytes(out, 2, address);
    for (const QByteArray &protocol : protocols)
        Protobuf::appendBytes(out, 3, protocol);
    if (!observedAddress.isEmpty())
        Protobuf::appendBytes(out, 4, observedAddress);
    Protobuf::appendBytes(out, 5, protocolVersion);
    Protobuf::appendBytes(out, 6, agentVersion);
    if (!signedPeerRecord.isEmpty())
        Protobuf::appendBytes(out, 8, signedPeerRecord);
    return out;
}

std::optional<IdentifyMessage> IdentifyMessage::decode(const QByteArray &message)
{
    // Exactly 65536 bytes still pass; one more is refused before any parsing.
    if (message.size() > MaxSize)
        return std::nullopt;
    IdentifyMessage out;
    const bool ok = Protobuf::parse(message, [&out](const Protobuf::Field &field) {
        if (field.wireType != 2)
            return true; // fields of other types are not ours: skipped
        switch (field.number) {
        case 1: out.publicKey = field.bytes; break;
        // A single-valued field that comes twice keeps its last value, while addresses and
        // protocols add up.
        case 2:
            // The 257th address fails the whole message rather than being dropped.
            if (out.listenAddresses.size() >= MaxEntries)
                return false;
            out.listenAddresses.append(field.bytes);
            break;
        case 3:
            if (out.protocols.size() >= MaxEntries)
                return false;
            out.protocols.append(field.bytes);
            break;
        case 4: out.observedAddress = field.bytes; break;
        case 5: out.protocolVersion = field.bytes; break;
        case 6: out.agentVersion = field.bytes; break;
        case 8: out.signedPeerRecord = field.bytes; break;
        default: break;
        }
        return true;
    });
    if (!ok)
        return std::nullopt;
    return out;
}

bool IdentifyMessage::keyBelongsTo(const QByteArray &peerId) const
{
    // A message without a key contradicts nothing, so it passes.
    if (publicKey.isEmpty())
        return true;
    const auto key = PublicKey::fromProtobuf(publicKey);
    return key && key->peerIdBytes() == peerId;
}

} // namespace IpfsNode::P2p
