#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace IpfsNode::P2p {

// A message of circuit relay v2: the hop protocol (between a peer and its relay) and the stop
// protocol (from the relay to the peer it connects someone to) share one shape with their
// fields numbered differently. Every message is at most `MaxSize` bytes on the stream.
struct CircuitMessage
{
    enum class Protocol { Hop, Stop };
    // Hop: RESERVE 0, CONNECT 1, STATUS 2; stop: CONNECT 0, STATUS 1.
    enum class Type { Reserve, Connect, Status };
    enum Status : std::uint32_t {
        Unused = 0,
        Ok = 100,
        ReservationRefused = 200,
        ResourceLimitExceeded = 201,
        PermissionDenied = 202,
        ConnectionFailed = 203,
        NoReservation = 204,
        MalformedMessage = 400,
        UnexpectedMessage = 401,
    };
    struct Reservation
    {
        std::uint64_t expire = 0; // Unix seconds
        QList<QByteArray> addresses; // the relay's, binary
        QByteArray voucher;          // a signed envelope, as sent
    };
    // Zero is "no limit".
    struct Limit
    {
        std::uint32_t durationSeconds = 0;
        std::uint64_t dataBytes = 0;
    };

    static constexpr qsizetype MaxSize = 4096;
    static constexpr int MaxAddresses = 16;

    Type type = Type::Status;
    bool hasPeer = false;
    QByteArray peerId;
    QList<QByteArray> peerAddresses;
    std::optional<Reservation> reservation; // hop only
    std::optional<Limit> limit;
    Status status = Unused;
    bool hasStatus = false;

    QByteArray encode(Protocol protocol) const;
    // None for a malformed or oversized message, or one with a type the protocol lacks.
    static std::optional<CircuitMessage> decode(const QByteArray &message, Protocol protocol);

    static CircuitMessage statusMessage(Status status)
    {
        CircuitMessage message;
        message.status = status;
        message.hasStatus = true;
        return message;
    }
};

} // namespace IpfsNode::P2p
