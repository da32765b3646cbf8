#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// What a name resolves to ("name/resolve"): a path beginning "/ipfs/".
struct IPFSResolved
{
    QString path;
    friend bool operator==(const IPFSResolved &, const IPFSResolved &) = default;
};

QJsonObject toJson(const IPFSResolved &resolved);
[[nodiscard]] Result<IPFSResolved> ipfsResolvedFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
