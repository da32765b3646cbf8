#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QStringList>

namespace Vorlet::Ipfs {

// The node's identity ("id").
struct IPFSID
{
    QString id;
    QString publicKey;
    QStringList addresses; // a node without listen addresses may send null: read as empty
    friend bool operator==(const IPFSID &, const IPFSID &) = default;
};

QJsonObject toJson(const IPFSID &id);
[[nodiscard]] Result<IPFSID> ipfsIdFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
