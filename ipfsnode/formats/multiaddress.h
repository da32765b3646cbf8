#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

class QJsonValue;

namespace IpfsNode::P2p {

// Binary multiaddrs and their text form ("/ip4/127.0.0.1/tcp/4001/p2p/12D3KooW...").
namespace Multiaddress {

std::optional<QByteArray> fromText(QStringView text);
std::optional<QString> toText(const QByteArray &binary);

// A TCP address: as text "/ip4|ip6/<host>/tcp/<port>", the form of the configuration and of
// the API file, and in binary that of peers.
struct TcpEndpoint
{
    QHostAddress host;
    quint16 port = 0;

    // The text form, read as any multiaddress is; one naming a peer ("/p2p/<id>") is refused.
    static std::optional<TcpEndpoint> fromText(QStringView text);
    // The first address of a config value that is a string or a list of strings.
    static std::optional<TcpEndpoint> fromConfig(const QJsonValue &value);
    // The same port on the loopback address of its family: servers never listen elsewhere.
    TcpEndpoint loopback() const;
    QString toString() const;
};

// The binary form: the endpoint of "/ip4|ip6/<host>/tcp/<port>", with an optional "/p2p/<id>"
// after it.
std::optional<TcpEndpoint> tcpEndpoint(const QByteArray &binary);
QByteArray fromEndpoint(const TcpEndpoint &endpoint);
// The peer id of a trailing "/p2p/<id>", and the address without it.
std::optional<QByteArray> peerId(const QByteArray &binary);
QByteArray withoutPeerId(const QByteArray &binary);
QByteArray withPeerId(const QByteArray &binary, const QByteArray &peerId);

// "<relay's address>/p2p/<relay>/p2p-circuit[/p2p/<target>]": a peer reached through a relay.
struct Circuit
{
    QByteArray relayAddress; // without the relay's /p2p
    QByteArray relayId;
    QByteArray targetId; // empty when the address does not name it
};
std::optional<Circuit> circuit(const QByteArray &binary);
// The address of whoever holds a reservation with the relay at `relayAddress` (which must end
// in the relay's /p2p).
QByteArray circuitThrough(const QByteArray &relayAddress);

// Addresses in ranges that no network routes (documentation, unspecified, multicast): never
// dialled.
bool isUnroutable(const QHostAddress &host);
// Loopback, link-local and private-network hosts (10/8, 172.16/12, 192.168/16, 100.64/10,
// fc00::/7): what only peers on the same machine or network can reach.
bool isLocal(const QHostAddress &host);
// Whether a peer at `peerHost` could use `address` (binary): any address when the peer is
// local itself (or unknown), else none on a local host.
bool usableFrom(const QByteArray &address, const QHostAddress &peerHost);

} // namespace Multiaddress

} // namespace IpfsNode::P2p
