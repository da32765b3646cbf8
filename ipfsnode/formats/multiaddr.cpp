#include "multiaddr.h"

#include <QHostAddress>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace IpfsNode {

std::optional<TcpAddress> TcpAddress::parse(const QString &text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[3] != u"tcp"_s)
        return std::nullopt;
    TcpAddress address;
    if (parts[1] == u"ip4"_s)
        address.ipv6 = false;
    else if (parts[1] == u"ip6"_s)
        address.ipv6 = true;
    else
        return std::nullopt;
    QHostAddress host;
    if (!host.setAddress(parts[2]))
        return std::nullopt;
    if ((host.protocol() == QAbstractSocket::IPv6Protocol) != address.ipv6)
        return std::nullopt;
    bool ok = false;
    address.port = parts[4].toInt(&ok);
    if (!ok || address.port < 0 || address.port > 65535)
        return std::nullopt;
    address.host = parts[2];
    return address;
}

std::optional<TcpAddress> TcpAddress::fromConfig(const QJsonValue &value)
{
    if (value.isString())
        return parse(value.toString());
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
