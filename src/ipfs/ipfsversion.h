/*
 * Holds the version record as three strings, equal only when all three match, with a JSON writer
 * and a reader that can fail.
 */
#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// The node software's version ("version").
struct IPFSVersion
{
    QString version;
    QString repo;
    QString system;
    friend bool operator==(const IPFSVersion &, const IPFSVersion &) = default;
};

QJsonObject toJson(const IPFSVersion &version);
[[nodiscard]] Result<IPFSVersion> ipfsVersionFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
