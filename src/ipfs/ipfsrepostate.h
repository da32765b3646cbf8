#pragma once

#include <platform/result.h>

#include <QJsonObject>

namespace Vorlet::Ipfs {

// The node's account of its repository ("repo/stat").
struct IPFSRepoState
{
    qint64 repoSize = 0;
    qint64 storageMax = 0;
    qint64 numObjects = 0;
    QString repoPath; // absolute path of the repository the answering node runs on
    QString version;
    friend bool operator==(const IPFSRepoState &, const IPFSRepoState &) = default;
};

QJsonObject toJson(const IPFSRepoState &state);
[[nodiscard]] Result<IPFSRepoState> ipfsRepoStateFromJson(const QJsonObject &json);

} // namespace Vorlet::Ipfs
