#pragma once

#include <QByteArray>
#include <QHash>

#include <mutex>

namespace IpfsNode {

// Stored name records whose signatures were checked, by their exact bytes: the same bytes for
// the same name check out the same way again, so only their expiry is looked at anew. Holds at
// most `MaxEntries` names, and starts over when full.
class VerifiedRecords
{
public:
    static constexpr qsizetype MaxEntries = 1024;

    // The one of the process: what it holds depends on nothing but the bytes.
    static VerifiedRecords &shared();

    bool contains(const QByteArray &peerIdBytes, const QByteArray &record) const;
    void insert(const QByteArray &peerIdBytes, const QByteArray &record);

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, QByteArray> m_records;
};

} // namespace IpfsNode
