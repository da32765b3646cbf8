#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// The node's traffic figures ("stats/bw"): totals in bytes, rates in bytes per second.
struct IPFSBandwidth
{
    qint64 totalIn = 0;
    qint64 totalOut = 0;
    double rateIn = 0;
    double rateOut = 0;
    friend bool operator==(const IPFSBandwidth &, const IPFSBandwidth &) = default;
};

QJsonObject toJson(const IPFSBandwidth &bandwidth);
[[nodiscard]] Result<IPFSBandwidth> ipfsBandwidthFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
