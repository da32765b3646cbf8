#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QList>

#include <optional>

namespace Vorlet::Ipfs {

// One connected peer; only the number of them is used.
struct IPFSPeer
{
    std::optional<QString> addr;
    friend bool operator==(const IPFSPeer &, const IPFSPeer &) = default;
};

// The connected peers ("swarm/peers"); the node sends null or nothing when there are none.
struct IPFSPeers
{
    std::optional<QList<IPFSPeer>> peers;
    [[nodiscard]] qint64 count() const { return peers ? peers->size() : 0; }
    friend bool operator==(const IPFSPeers &, const IPFSPeers &) = default;
};

QJsonObject toJson(const IPFSPeers &peers);
[[nodiscard]] Result<IPFSPeers> ipfsPeersFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
