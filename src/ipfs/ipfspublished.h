#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// The answer to a publish ("name/publish"): the IPNS name and the path now behind it.
struct IPFSPublished
{
    QString name;
    QString value;
    friend bool operator==(const IPFSPublished &, const IPFSPublished &) = default;
};

QJsonObject toJson(const IPFSPublished &published);
[[nodiscard]] Result<IPFSPublished> ipfsPublishedFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
