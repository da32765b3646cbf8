/*
 * Encodes and decodes the messages of both circuit relay protocols with one struct. Hop and stop
 * number their types and some of their fields differently, so numbersOf(), wireType() and typeOf()
 * translate between the struct and the chosen protocol, and the rest of the code is shared. The
 * caller has to name the protocol the stream speaks: the bytes do not tell, and the same type
 * number means another type in the other protocol. decode() returns either a complete message with
 * a known type or none.
 */
#include "circuitmessage.h"

#include <formats/protobuf.h>

namespace IpfsNode::P2p {

namespace {

// The field numbers that depend on the protocol. The type (1) and the peer (2) are the same in
// both and are written out where they are used.
struct Numbers
{
    int reservation, limit, status;
};

Numbers numbersOf(CircuitMessage::Protocol protocol)
{
    if (protocol == CircuitMessage::Protocol::Hop)
        return {3, 4, 5};
    // Stop messages carry no reservation. No valid protobuf field has number 0, so the comparison
    // in decode() does not match, and encode() skips the reservation for stop.
    return {0, 3, 4};
}

int wireType(CircuitMessage::Type type, CircuitMessage::Protocol protocol)
{
    const int value = int(type);
    // For stop, Connect goes from 1 to 0 and Status from 2 to 1. Reserve would become -1, so a
    // Reserve message must be encoded for hop only.
    return protocol == CircuitMessage::Protocol::Hop ? value : value - 1;
}

std::optional<CircuitMessage::Type> typeOf(std::uint64_t value, CircuitMessage::Protocol protocol)
{
    // The way back: a stop value of 0 becomes 1 (Connect) and 1 becomes 2 (Status), while 2
    // becomes 3 and is refused. The bound has to follow the enum if a type is added.
    const std::uint64_t shifted = protocol == CircuitMessage::Protocol::Hop ? value : value + 1;
    if (shifted > 2)
        return std::nullopt;
    return CircuitMessage::Type(shifted);
}

bool parsePeer(const QByteArray &bytes, CircuitMessage &out)
{
    // Set before parsing, so a peer field that names no id still counts as present. Code that
    // needs the id has to check peerId as well.
    out.hasPeer = true;
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 2) {
            out.peerId = field.bytes;
        } else if (field.number == 2 && field.wireType == 2) {
            if (out.peerAddresses.size() >= CircuitMessage::MaxAddresses)
                return false;
            out.peerAddresses.append(field.bytes);
        }
        return true;
    });
}

bool parseReservation(const QByteArray &bytes, CircuitMessage::Reservation &out)
{
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 0) {
            out.expire = field.value;
        } else if (field.number == 2 && field.wireType == 2) {
            if (out.addresses.size() >= CircuitMessage::MaxAddresses)
                return false;
            out.addresses.append(field.bytes);
        } else if (field.number == 3 && field.wireType == 2) {
            out.voucher = field.bytes;
        }
        return true;
    });
}

bool parseLimit(const QByteArray &bytes, CircuitMessage::Limit &out)
{
    return Protobuf::parse(bytes, [&out](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 0) {
            // Refused instead of cut to 32 bits: a duration of 2^32 seconds would turn into 0,
            // which means no limit.
            if (field.value > 0xffffffffu)
                return false;
            out.durationSeconds = std::uint32_t(field.value);
        } else if (field.number == 2 && field.wireType == 0) {
            out.dataBytes = field.value;
        }
        return true;
    });
}

} // namespace

QByteArray CircuitMessage::encode(Protocol protocol) const
{
    const Numbers numbers = numbersOf(protocol);
    QByteArray out;
    Protobuf::appendUint(out, 1, std::uint64_t(wireType(type, protocol)));
    if (hasPeer) {
        QByteArray peer;
        Protobuf::appendBytes(peer, 1, peerId);
        for (const QByteArray &address : peerAddresses)
            Protobuf::appendBytes(peer, 2, address);
        Protobuf::appendBytes(out, 2, peer);
    }
    if (reservation && protocol == Protocol::Hop) {
        QByteArray body;
        Protobuf::appendUint(body, 1, reservation->expire);
        for (const QByteArray &address : reservation->addresses)
            Protobuf::appendBytes(body, 2, address);
        if (!reservation->voucher.isEmpty())
            Protobuf::appendBytes(body, 3, reservation->voucher);
        Protobuf::appendBytes(out, numbers.reservation, body);
    }
    if (limit) {
        QByteArray body;
        // Zero values are left out and read back as the default 0, so "no limit" survives the
        // round trip.
        if (limit->durationSeconds)
            Protobuf::appendUint(body, 1, limit->durationSeconds);
        if (limit->dataBytes)
            Protobuf::appendUint(body, 2, limit->dataBytes);
        Protobuf::appendBytes(out, numbers.limit, body);
    }
    if (hasStatus)
        Protobuf::appendUint(out, numbers.status, status);
    return out;
}

std::optional<CircuitMessage> CircuitMessage::decode(const QByteArray &message, Protocol protocol)
{
    if (message.size() > MaxSize)
        return std::nullopt;
    const Numbers numbers = numbersOf(protocol);
    CircuitMessage out;
    bool typed = false;
    const bool ok = Protobuf::parse(message, [&](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 0) {
            const auto type = typeOf(field.value, protocol);
            if (!type)
                return false;
            out.type = *type;
            typed = true;
        } else if (field.number == 2 && field.wireType == 2) {
            return parsePeer(field.bytes, out);
        } else if (field.number == numbers.reservation && field.wireType == 2) {
            // Parsed into a fresh object, so a repeated field replaces the earlier reservation
            // instead of adding addresses to it. The limit below works the same way.
            Reservation reservation;
            if (!parseReservation(field.bytes, reservation))
                return false;
            out.reservation = reservation;
        } else if (field.number == numbers.limit && field.wireType == 2) {
            Limit limit;
            if (!parseLimit(field.bytes, limit))
                return false;
            out.limit = limit;
        } else if (field.number == numbers.status && field.wireType == 0) {
            // Capped, not cut: 2^32 + 100 cut to 32 bits would read as 100, which is Ok.
            out.status = Status(std::uint32_t(std::min<std::uint64_t>(field.value, 0xffffffffu)));
            out.hasStatus = true;
        }
        return true;
    });
    // Status is the default type, so without this check a message that lacks its type would pass
    // for a Status message.
    if (!ok || !typed)
        return std::nullopt;
    return out;
}

} // namespace IpfsNode::P2p
