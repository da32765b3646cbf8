#pragma once

#include <QByteArray>
#include <QHash>

#include <mutex>
#include <optional>

namespace IpfsNode::Dht {

// The IPNS records other peers put here, the best one per key, checked again whenever one is
// read (a record expires). Bounded in count.
class RecordStore final
{
public:
    explicit RecordStore(int maxRecords = 4096);

    // Keeps `value` when it is a valid record for `key` and better than the one kept; false
    // when it is refused.
    bool put(const QByteArray &key, const QByteArray &value);
    std::optional<QByteArray> get(const QByteArray &key);

private:
    const int m_maxRecords;
    std::mutex m_mutex;
    QHash<QByteArray, QByteArray> m_records;
};

} // namespace IpfsNode::Dht
