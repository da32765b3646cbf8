#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// A summary of this computer and its node, as the node state last gathered it.
struct ServerInfo
{
    QString hostName;
    QString version; // the application's version
    QString ipfsPeerID;
    QString ipfsVersion;
    qint64 ipfsPeerCount = 0;
    friend bool operator==(const ServerInfo &, const ServerInfo &) = default;
};

QJsonObject toJson(const ServerInfo &info);
[[nodiscard]] Result<ServerInfo> serverInfoFromJson(const QJsonObject &json);
// "ServerInfo(hostName: "…", …)", for the debug output.
QString describe(const ServerInfo &info);

} // namespace Vorlet::Ipfs
