/*
 * Turns AutoNAT messages into protobuf bytes and back. dial() and response() each fill one half of
 * the struct and set its flag, and encode() writes the halves whose flag is set. decode() walks
 * the outer fields and hands nested bytes to the parsers above it, which write into the same
 * message object. A false from a parser at any depth makes decode() return none, so callers don't
 * get to see a half-filled object.
 */
#include "autonatmessage.h"

#include <formats/protobuf.h>

namespace IpfsNode::P2p {

namespace {

bool parsePeer(const QByteArray &bytes, AutonatMessage &out)
{
    // Addresses add up in `out` even when the enclosing fields repeat, so the cap holds for the
    // whole message: the 65th address fails it. Fields 1 and 2 with another wire type fail it too,
    // while unknown numbers are skipped.
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 2) {
            out.peerId = field.bytes;
        } else if (field.number == 2 && field.wireType == 2) {
            if (out.addresses.size() >= AutonatMessage::MaxAddresses)
                return false;
            out.addresses.append(field.bytes);
        } else if (field.number == 1 || field.number == 2) {
            return false;
        }
        return true;
    });
}

bool parseDial(const QByteArray &bytes, AutonatMessage &out)
{
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        if (field.number != 1)
            return true;
        return field.wireType == 2 && parsePeer(field.bytes, out);
    });
}

bool parseResponse(const QByteArray &bytes, AutonatMessage &out)
{
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        switch (field.number) {
        case 1:
            // The bound keeps the cast to int in range. Numbers without a name pass: 150 becomes a
            // Status equal to none of the listed ones, so code that switches on it needs a
            // default.
            if (field.wireType != 0 || field.value > 0x7fffffff)
                return false;
            out.status = AutonatMessage::Status(int(field.value));
            return true;
        case 2:
            // With a wrong wire type this may store something meaningless, but the false below
            // then discards the whole message.
            out.statusText = field.bytes;
            return field.wireType == 2;
        case 3:
            out.address = field.bytes;
            return field.wireType == 2;
        default:
            return true;
        }
    });
}

} // namespace

AutonatMessage AutonatMessage::dial(const QByteArray &peerId, const QList<QByteArray> &addresses)
{
    AutonatMessage out;
    out.type = Type::Dial;
    out.hasDial = true;
    out.peerId = peerId;
    out.addresses = addresses;
    return out;
}

AutonatMessage AutonatMessage::response(Status status, const QByteArray &text, const QByteArray &address)
{
    AutonatMessage out;
    out.type = Type::DialResponse;
    out.hasResponse = true;
    out.status = status;
    out.statusText = text;
    out.address = address;
    return out;
}

QByteArray AutonatMessage::encode() const
{
    QByteArray out;
    Protobuf::appendUint(out, 1, std::uint64_t(type));
    if (hasDial) {
        // Nested twice: the peer is field 1 of the dial, and the dial is field 2 of the message.
        // The caps are not applied here, so more than 64 addresses give bytes that decode()
        // refuses.
        QByteArray peer;
        Protobuf::appendBytes(peer, 1, peerId);
        for (const QByteArray &address : addresses)
            Protobuf::appendBytes(peer, 2, address);
        QByteArray dialMessage;
        Protobuf::appendBytes(dialMessage, 1, peer);
        Protobuf::appendBytes(out, 2, dialMessage);
    }
    if (hasResponse) {
        QByteArray body;
        Protobuf::appendUint(body, 1, std::uint64_t(status));
        if (!statusText.isEmpty())
            Protobuf::appendBytes(body, 2, statusText);
        if (!address.isEmpty())
            Protobuf::appendBytes(body, 3, address);
        Protobuf::appendBytes(out, 3, body);
    }
    return out;
}

std::optional<AutonatMessage> AutonatMessage::decode(const QByteArray &message)
{
    if (message.size() > MaxSize)
        return std::nullopt;
    // A response that carries no status keeps the default InternalError, so a missing field does
    // not read as Ok.
    AutonatMessage out;
    const bool ok = Protobuf::parse(message, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1:
            if (field.wireType != 0 || field.value > 1)
                return false;
            out.type = Type(int(field.value));
            return true;
        case 2:
            out.hasDial = true;
            return field.wireType == 2 && parseDial(field.bytes, out);
        case 3:
            out.hasResponse = true;
            return field.wireType == 2 && parseResponse(field.bytes, out);
        default:
            return true; // fields of later versions
        }
    });
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace IpfsNode::P2p
