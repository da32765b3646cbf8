/*
 * Reads and prints TCP listening addresses with the host kept as text. Parsing goes through the
 * binary multiaddress code, and the host is printed back from the parsed value, so it ends up in
 * Qt's normal spelling.
 */
#include "multiaddr.h"

#include "multiaddress.h"

#include <QHostAddress>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace IpfsNode {

std::optional<TcpAddress> TcpAddress::parse(const QString &text)
{
    // Read as any multiaddress is, so that the two forms take the same addresses.
    const auto binary = P2p::Multiaddress::fromText(text);
    const auto endpoint = binary ? P2p::Multiaddress::tcpEndpoint(*binary) : std::nullopt;
    // tcpEndpoint tolerates a trailing peer id, so it has to be refused separately here.
    if (!endpoint || P2p::Multiaddress::peerId(*binary))
        return std::nullopt;
    TcpAddress address;
    address.ipv6 = endpoint->host.protocol() == QAbstractSocket::IPv6Protocol;
    address.host = endpoint->host.toString();
    address.port = endpoint->port;
    return address;
}

std::optional<TcpAddress> TcpAddress::fromConfig(const QJsonValue &value)
{
    if (value.isString())
        return parse(value.toString());
    // Later list entries are ignored. A first entry that is not a string becomes empty text, which
    // parse refuses.
    if (value.isArray() && !value.toArray().isEmpty())
        return parse(value.toArray().first().toString());
    return std::nullopt;
}

TcpAddress TcpAddress::loopback() const
{
    TcpAddress out = *this;
    if (!QHostAddress(host).isLoopback())
        out.host = ipv6 ? u"::1"_s : u"127.0.0.1"_s;
    return out;
}

QString TcpAddress::toString() const
{
    return (ipv6 ? u"/ip6/"_s : u"/ip4/"_s) % host % u"/tcp/"_s % QString::number(port);
}

} // namespace IpfsNode
