/*
 * Writes and reads the two hole punching messages, which share one layout: the type in field 1 and
 * any number of addresses in field 2. encode() does not apply the caps decode() enforces, so the
 * sender has to keep to 64 addresses and 4096 bytes.
 */
#include "dcutrmessage.h"

#include <formats/protobuf.h>

namespace IpfsNode::P2p {

QByteArray DcutrMessage::encode() const
{
    QByteArray out;
    Protobuf::appendUint(out, 1, std::uint64_t(type));
    for (const QByteArray &address : observedAddresses)
        Protobuf::appendBytes(out, 2, address);
    return out;
}

std::optional<DcutrMessage> DcutrMessage::decode(const QByteArray &message)
{
    if (message.size() > MaxSize)
        return std::nullopt;
    DcutrMessage out;
    bool typed = false;
    const bool ok = Protobuf::parse(message, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1:
            if (field.wireType != 0
                || (field.value != std::uint64_t(Type::Connect) && field.value != std::uint64_t(Type::Sync)))
                return false;
            out.type = Type(int(field.value));
            typed = true;
            return true;
        case 2:
            if (field.wireType != 2 || out.observedAddresses.size() >= MaxAddresses)
                return false;
            out.observedAddresses.append(field.bytes);
            return true;
        default:
            return true;
        }
    });
    // Connect is the default type, so a message without one would otherwise pass for a CONNECT.
    if (!ok || !typed)
        return std::nullopt;
    return out;
}

} // namespace IpfsNode::P2p
