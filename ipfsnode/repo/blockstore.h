#pragma once

#include <formats/cid.h>
#include <formats/regularfile.h>

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace IpfsNode {

class AddJournal;

// Blocks as files under <repo>/blocks/<two chars>/<base32 multihash>, keyed by multihash so
// version 0 and 1 identifiers of one block share the file. Each block is written to a temporary
// file, synced and renamed into place, so neither a reader nor a crash ever leaves a partial
// block under its name. A CID with an identity multihash holds its block in itself: such a
// block is always there and never written. A large leaf of a file as a dag-pb block is kept as
// the raw block of the file's bytes it holds and the few bytes around them, so that a file added
// both with dag-pb leaves and with raw leaves keeps its bytes once.
class BlockStore
{
public:
    // No block this node writes comes near this; a larger file is not a block.
    static constexpr qint64 MaxBlockSize = 8 << 20;

    explicit BlockStore(QString root);

    // Writes the block, synced before it takes its name; a damaged copy on disk is replaced.
    Vorlet::Result<> put(const Cid &cid, QByteArrayView block);
    // As put(), from any thread, without waiting for the disk: the block is written at once and
    // named, on disk, by the next syncAll(). For the many blocks of one import, whose
    // identifiers are pinned or reported only once all of them are in.
    Vorlet::Result<> putUnsynced(const Cid &cid, QByteArrayView block);
    // Puts every block written so far on disk, then names the unsynced ones: the blocks an
    // import found already stored are on disk afterwards too, whoever wrote them. Fails if a
    // write-back failed; the blocks not named then are dropped.
    Vorlet::Result<> syncAll();
    // Each block written new from here on is recorded in `journal` (none: no longer) before it
    // takes its name, by this store and its copies.
    void setJournal(std::shared_ptr<AddJournal> journal);

    Vorlet::Result<QByteArray> get(const Cid &cid) const;
    bool has(const Cid &cid) const;
    // Whether the block is on disk as it was when get() last checked its bytes: false once its
    // file was removed or changed since, or when none was checked.
    bool unchanged(const Cid &cid) const;
    // Whether the block is held in its identifier (an identity multihash): nothing to fetch,
    // store or announce.
    static bool isInline(const Cid &cid);

    // What marks the store's removals: the times of "<store's folder>.removed", which whoever
    // removes blocks touches, and the removals of this process. What was found complete before
    // a change is not taken as complete after it.
    struct RemovalMark
    {
        std::int64_t modifiedNs = -1;
        std::int64_t changedNs = -1;
        std::uint64_t removalsHere = 0;
        bool operator==(const RemovalMark &) const = default;
    };
    RemovalMark removalMark() const;
    // As get(), for a reader that took `mark` before it began: a small block found unchanged
    // after a mark equal to it was taken is given without a look at its file, since nothing was
    // removed from the store since.
    Vorlet::Result<QByteArray> get(const Cid &cid, const RemovalMark &mark) const;
    // Whether a walk that began at `mark` found `cid` and every block below it in the store: a
    // walk of a DAG stops there. Forgotten at the next removal.
    bool completeBelow(const Cid &cid, const RemovalMark &mark) const;
    void setCompleteBelow(const QList<Cid> &cids, const RemovalMark &mark) const;

    // Every block on disk, named by its multihash as a raw version 1 identifier (the store
    // does not know the codec), in no particular order.
    QList<Cid> all() const;

    // Up to `size` first bytes of the block as stored, unchecked against its hash: enough to
    // tell a block's kind without reading it whole.
    Vorlet::Result<QByteArray> head(const Cid &cid, qsizetype size) const;

    // Removes every block whose multihash `kept` lacks, and the temporary files of writers that
    // have ended; answers the blocks removed, named as all() names them, with their bytes in
    // `freed`. Symlinks and folders in the store's place are left as they are. Ends early once
    // `stop` is set. With `only`, only blocks whose multihash it holds are removed.
    QList<Cid> removeAllBut(const QSet<QByteArray> &kept, std::uint64_t *freed = nullptr,
                            const std::atomic<bool> *stop = nullptr, const QSet<QByteArray> *only = nullptr);

    struct Stat
    {
        std::uint64_t size = 0;
        std::uint64_t count = 0;
    };
    Stat stat() const;

private:
    QString pathFor(const Cid &cid) const;
    // The identity of the block's file as it is now.
    std::optional<FileIdentity> identityNow(const Cid &cid) const;
    Vorlet::Result<> write(const Cid &cid, QByteArrayView block, bool synced);
    // `named`: the block the file holds, for the journal of the add under way; none for the
    // bytes a leaf keeps apart, which go with their leaf.
    Vorlet::Result<> writeFile(const QByteArray &folderName, const QByteArray &file, QByteArrayView block, bool synced,
                               const Cid *named);
    Vorlet::Result<> writeWrapped(const Cid &cid, const QByteArray &folderName, const QByteArray &file, QByteArrayView block,
                                  qsizetype at, qsizetype size, bool synced);
    // A file's leaf kept as the raw block of its bytes and the bytes around them.
    struct WrapParts
    {
        QByteArray before;
        QByteArray rawMultihash;
        QByteArray after;
    };
    std::optional<WrapParts> readWrap(const Cid &cid, std::optional<FileIdentity> *identity = nullptr) const;
    void openRoot() const;
    void markRemoval();

    struct Shared;

    QString m_root;
    QByteArray m_rootPath; // m_root, encoded
    std::shared_ptr<Shared> m_shared;
};

} // namespace IpfsNode
