#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace IpfsNode::P2p {

// The voucher a relay signs for a reservation: a signed envelope (domain "libp2p-relay-rsvp",
// payload type 0x0302) whose payload names the relay, the reserving peer and the expiry.
struct ReservationVoucher
{
    QByteArray relay;
    QByteArray peer;
    std::uint64_t expiration = 0;

    // The voucher of `envelope` when its signature checks with the key it carries and that key
    // is the relay's; none otherwise.
    static std::optional<ReservationVoucher> open(const QByteArray &envelope);
    // The envelope's payload as written (for tests and for relays).
    QByteArray payload() const;
    // The bytes an envelope's signature covers.
    static QByteArray signedBytes(const QByteArray &payloadType, const QByteArray &payload);

    static constexpr char Domain[] = "libp2p-relay-rsvp";
    static const QByteArray PayloadType;
};

} // namespace IpfsNode::P2p
