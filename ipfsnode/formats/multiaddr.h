#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace IpfsNode {

// "/ip4/<address>/tcp/<port>" or "/ip6/<address>/tcp/<port>".
struct TcpAddress
{
    QString host;
    int port = 0;
    bool ipv6 = false;

    static std::optional<TcpAddress> parse(const QString &text);
    // The first address of a config value that is a string or a list of strings.
    static std::optional<TcpAddress> fromConfig(const QJsonValue &value);
    // The same port on the loopback address of its family: servers never listen elsewhere.
    TcpAddress loopback() const;
    QString toString() const;
};

} // namespace IpfsNode
