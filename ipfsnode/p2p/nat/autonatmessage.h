#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace IpfsNode::P2p {

// A message of AutoNAT ("/libp2p/autonat/1.0.0"): a DIAL asking the other side to dial us back
// on some addresses, or its DIAL_RESPONSE saying whether that worked.
struct AutonatMessage
{
    enum class Type { Dial = 0, DialResponse = 1 };
    enum class Status { Ok = 0, DialError = 100, DialRefused = 101, BadRequest = 200, InternalError = 300 };

    Type type = Type::Dial;
    // DIAL: the peer to dial, and where (binary multiaddrs).
    bool hasDial = false;
    QByteArray peerId;
    QList<QByteArray> addresses;
    // DIAL_RESPONSE: the outcome and, when it worked, the address dialled.
    bool hasResponse = false;
    Status status = Status::InternalError;
    QByteArray statusText;
    QByteArray address;

    // Larger messages are refused before they are parsed; the libp2p implementations send
    // far less (a peer id and a handful of addresses).
    static constexpr qsizetype MaxSize = 4096;
    static constexpr int MaxAddresses = 64;

    static AutonatMessage dial(const QByteArray &peerId, const QList<QByteArray> &addresses);
    static AutonatMessage response(Status status, const QByteArray &text, const QByteArray &address = {});

    QByteArray encode() const;
    // None for a malformed message, one over MaxSize, or one with more than MaxAddresses.
    static std::optional<AutonatMessage> decode(const QByteArray &message);
};

} // namespace IpfsNode::P2p
