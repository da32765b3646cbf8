#pragma once

#include <repo/blockstore.h>
#include "unixfsnode.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode {

// Reads UnixFS DAGs from the block store: path walking, directory entries and file bytes. The
// last block it read is kept (and shared by its copies), so that the steps of one request that
// meet the same block (its kind, its first bytes, then its content) read it once.
class UnixFsReader
{
public:
    explicit UnixFsReader(const BlockStore &store);
    // A reader whose blocks are read as BlockStore::get(cid, mark) reads them: one that took
    // the store's removal mark before it began.
    UnixFsReader(const BlockStore &store, const BlockStore::RemovalMark &mark);

    enum class Kind { File, Directory, Symlink };
    struct Entry
    {
        Cid cid;
        Kind kind = Kind::File;
        std::uint64_t size = 0; // file bytes for files
    };

    Vorlet::Result<Entry> stat(const Cid &cid) const;
    // Follows `segments` below `root`; fails with `no link named "x" under <cid>`. `visited`
    // receives the identifier of each step, the root first; `read` every block read on the way
    // (the folders and the parts of sharded ones), the target left out.
    Vorlet::Result<Cid> walk(const Cid &root, const QList<QByteArray> &segments,
                             QList<Cid> *visited = nullptr, QList<Cid> *read = nullptr) const;
    // The entries of a folder by name, at most `maxEntries` of them (`truncated`, when given,
    // tells whether there are more; a sharded folder's are then the first found, not the first
    // by name).
    Vorlet::Result<QList<DagPbLink>> list(const Cid &directory, qsizetype maxEntries = MaxListedEntries,
                                          bool *truncated = nullptr) const;
    static constexpr qsizetype MaxListedEntries = 100000;
    // The entry `name` of the folder; `read` receives the parts of a sharded folder looked into.
    std::optional<Cid> child(const Cid &directory, const QByteArray &name, QList<Cid> *read = nullptr) const;

    using Sink = std::function<bool(const char *data, qsizetype size)>;
    // Streams `length` bytes from `offset` of the file to `sink`, which may stop by returning false.
    Vorlet::Result<> read(const Cid &file, std::uint64_t offset, std::uint64_t length, const Sink &sink) const;

    // Every block of the DAG below `root` is present; the first missing one otherwise. What a
    // check found whole is not read again until blocks are removed from the store.
    Vorlet::Result<> checkComplete(const Cid &root) const;

    using Loaded = UnixFsNode;
    // The node of a stored dag-pb block; decoded once for all readers while it is read often.
    Vorlet::Result<Loaded> load(const Cid &cid) const;

private:
    Vorlet::Result<QByteArray> readBlock(const Cid &cid) const;

    struct Recent
    {
        std::mutex mutex;
        std::optional<Cid> cid;
        QByteArray bytes;
    };

    const BlockStore &m_store;
    BlockStore::RemovalMark m_mark; // none: each block's file is looked at
    std::shared_ptr<Recent> m_recent = std::make_shared<Recent>();
};

} // namespace IpfsNode
