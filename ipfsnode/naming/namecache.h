#pragma once

#include "ipnsrecord.h"
#include <formats/regularfile.h>

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <mutex>
#include <optional>

namespace IpfsNode {

// The names resolved lately, each to the path its record holds, kept for the record's TTL (a
// minute when it gives none) and never past its end of life. A name whose record is stored in
// the repository is kept with the identity its file had: a record written since, by this process
// or another, is read again at once. Holds at most `MaxEntries` names, and starts over when full.
class NameCache final
{
public:
    static constexpr qsizetype MaxEntries = 128;
    static constexpr std::chrono::minutes DefaultTtl{1};

    // The one of the process, for every repository it opens.
    static NameCache &shared();

    // The path of the name in the repository at `repoPath`, while it holds; `file` is the
    // identity of its stored record now (none when there is none).
    std::optional<QByteArray> find(const QString &repoPath, const QByteArray &peerIdBytes,
                                   const std::optional<FileIdentity> &file) const;
    void insert(const QString &repoPath, const QByteArray &peerIdBytes, const IpnsRecord &record,
                const std::optional<FileIdentity> &file);

private:
    struct Entry
    {
        QByteArray value;
        RecordTime until;
        std::optional<FileIdentity> file;
    };

    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries; // by repository path and peer id
};

} // namespace IpfsNode
