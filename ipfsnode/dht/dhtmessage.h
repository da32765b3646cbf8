#pragma once

#include <p2p/swarm/messagenetwork.h>

#include <QByteArray>
#include <QList>

#include <optional>

namespace IpfsNode::Dht {

inline constexpr char Protocol[] = "/ipfs/kad/1.0.0";
inline constexpr qsizetype MaxMessageSize = 4 << 20;
inline constexpr int MaxPeersPerMessage = 64;
inline constexpr int MaxAddressesPerPeer = 32;
inline constexpr int MaxNamedAddressesPerPeer = 4;

enum class MessageType { PutValue = 0, GetValue = 1, AddProvider = 2, GetProviders = 3, FindNode = 4, Ping = 5 };

enum class Connection { NotConnected = 0, Connected = 1, CanConnect = 2, CannotConnect = 3 };

struct Peer
{
    P2p::PeerInfo info;
    Connection connection = Connection::NotConnected;
};

struct Record
{
    QByteArray key;
    QByteArray value;
    QByteArray timeReceived;
    friend bool operator==(const Record &, const Record &) = default;
};

// One Kademlia message, request or reply.
struct Message
{
    MessageType type = MessageType::Ping;
    QByteArray key;
    std::optional<Record> record;
    QList<Peer> closerPeers;
    QList<Peer> providerPeers;

    QByteArray encode() const;
    // Nothing on malformed or oversized input, unknown types, or more peers or addresses than
    // any honest reply holds; of a peer's addresses, those too long and the names past the
    // first few are left out.
    static std::optional<Message> decode(const QByteArray &bytes);
};

bool operator==(const Peer &a, const Peer &b);
bool operator==(const Message &a, const Message &b);

} // namespace IpfsNode::Dht
