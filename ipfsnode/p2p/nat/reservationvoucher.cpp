/*
 * Builds the bytes of a relay's signed reservation voucher and opens a received one. Opening takes
 * two passes: the envelope is split into key, type, payload and signature, and once the signature
 * over type and payload holds, the payload is read into the result.
 */
#include "reservationvoucher.h"

#include "circuitmessage.h"

#include <formats/protobuf.h>
#include <keys/publickey.h>

namespace IpfsNode::P2p {

const QByteArray ReservationVoucher::PayloadType = QByteArray::fromHex("0302");

QByteArray ReservationVoucher::payload() const
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, relay);
    Protobuf::appendBytes(out, 2, peer);
    Protobuf::appendUint(out, 3, expiration);
    return out;
}

QByteArray ReservationVoucher::signedBytes(const QByteArray &payloadType, const QByteArray &payload)
{
    // Each part follows its own length, so bytes cannot shift between parts under the same
    // signature. The domain counts 17 bytes without its terminating zero: the result starts with
    // 0x11, the domain, then 02 03 02.
    const QByteArray domain(Domain);
    QByteArray out;
    appendVarint(out, std::uint64_t(domain.size()));
    out += domain;
    appendVarint(out, std::uint64_t(payloadType.size()));
    out += payloadType;
    appendVarint(out, std::uint64_t(payload.size()));
    out += payload;
    return out;
}

std::optional<ReservationVoucher> ReservationVoucher::open(const QByteArray &envelope)
{
    if (envelope.size() > CircuitMessage::MaxSize)
        return std::nullopt;
    QByteArray key, type, payload, signature;
    const bool parsed = Protobuf::parse(envelope, [&](const Protobuf::Field &field) {
        if (field.wireType != 2)
            return true;
        switch (field.number) {
        case 1: key = field.bytes; break;
        case 2: type = field.bytes; break;
        case 3: payload = field.bytes; break;
        case 5: signature = field.bytes; break;
        default: break;
        }
        return true;
    });
    if (!parsed || type != PayloadType)
        return std::nullopt;
    const auto publicKey = PublicKey::fromProtobuf(key);
    if (!publicKey || !publicKey->verify(signedBytes(type, payload), signature))
        return std::nullopt;
    ReservationVoucher out;
    const bool read = Protobuf::parse(payload, [&out](const Protobuf::Field &field) {
        if (field.number == 1 && field.wireType == 2)
            out.relay = field.bytes;
        else if (field.number == 2 && field.wireType == 2)
            out.peer = field.bytes;
        else if (field.number == 3 && field.wireType == 0)
            out.expiration = field.value;
        return true;
    });
    // The key came with the envelope, so the signature alone proves only that its holder signed;
    // this ties it to the relay named. Peer and expiration are returned as read, an absent
    // expiration as 0.
    if (!read || out.relay != publicKey->peerIdBytes())
        return std::nullopt;
    return out;
}

} // namespace IpfsNode::P2p
