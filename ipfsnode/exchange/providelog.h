#pragma once

#include <formats/cid.h>

#include <platform/result.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace IpfsNode {

// When this node last announced each block it provides, by multihash, kept in a file of the
// repository so that a restart announces only what is due again. The file is replaced
// atomically; a missing or damaged one means nothing was announced. Claims older than a provider
// record lives in the DHT are dropped: those blocks are due in any case.
class ProvideLog final
{
public:
    using Clock = std::chrono::system_clock;
    // The longest file read back, and so the most blocks remembered (about 1.5 million).
    static constexpr qint64 MaxFileSize = 64 << 20;

    explicit ProvideLog(QString path);

    // Reads the file; what it cannot read is left out.
    void load();
    [[nodiscard]] Vorlet::Result<> save();

    // The block was announced less than `interval` before `now`.
    bool fresh(const QByteArray &multihash, Clock::time_point now, Clock::duration interval) const;
    // When the block was announced, if it is known.
    std::optional<Clock::time_point> announced(const QByteArray &multihash) const;
    void record(const QByteArray &multihash, Clock::time_point when);
    // Leaves out the blocks this node no longer holds: removed ones, or all but `held`.
    void forget(const QList<Cid> &removed);
    void keepOnly(const QSet<QByteArray> &held);
    qsizetype size() const { return m_announced.size(); }
    // Whether a record was made since the last save.
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }

private:
    QString m_path;
    QHash<QByteArray, qint64> m_announced; // multihash -> seconds since the epoch
    bool m_dirty = false;
};

} // namespace IpfsNode
