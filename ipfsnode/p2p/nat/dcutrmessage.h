#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace IpfsNode::P2p {

// A message of hole punching ("/libp2p/dcutr"), sent over a relayed connection: CONNECT carries
// the addresses each side is seen at, SYNC tells the other side when to dial.
struct DcutrMessage
{
    enum class Type { Connect = 100, Sync = 300 };

    Type type = Type::Connect;
    QList<QByteArray> observedAddresses; // binary multiaddrs

    static constexpr qsizetype MaxSize = 4096;
    static constexpr int MaxAddresses = 64;

    QByteArray encode() const;
    // None for a malformed message, an unknown or missing type, one over MaxSize, or one
    // with more than MaxAddresses.
    static std::optional<DcutrMessage> decode(const QByteArray &message);
};

} // namespace IpfsNode::P2p
