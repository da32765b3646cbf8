#pragma once

#include "addednode.h"
#include "hamtshard.h"
#include "importoptions.h"

#include <platform/result.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <future>
#include <optional>

struct stat;

namespace IpfsNode {

class BlockStore;

// What earlier adds made of files that have not changed since, so that a folder added again
// (a site published after one article changed) has only its changed files read and hashed. An
// entry holds a file's device, inode, size, change and modification times as it was listed and
// the node it gave under the import's options; it is used only while all of these still match
// and every block of its node is in the store. A write to the file, even one that restores its
// size and modification time, moves its change time; a file put in its place has another inode.
// A file changed within `SettleTime` before the add began is not recorded, so a write landing
// in the same tick of the file system's clock as the one before it is never missed.
//
// A folder is held by a digest of its entries (their names, identifiers and sizes) and the
// blocks its node took: a folder whose entries all came out as before is the node it was, while
// those blocks are still stored, and only the folders above a changed file are built again.
//
// Whether every block of an entry is still stored is asked of the store only once after its
// last removal: the cache keeps the store's removal mark with it, and an entry whose blocks
// were found (or written) since that mark is taken as it is while the mark stays the same.
//
// Kept in one file of the repository, written atomically; a damaged or foreign file counts as
// empty, as if nothing had been added before.
class AddCache
{
    Q_DISABLE_COPY_MOVE(AddCache)
public:
    static constexpr std::int64_t SettleTime = 2'000'000'000; // ns
    static constexpr qint64 MaxFileSize = 128 << 20;
    static constexpr qsizetype MaxEntries = 500'000;
    static constexpr qsizetype MaxFolderBlocks = 4096; // of one folder (a sharded one)

    struct FileState
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changed = 0;  // ns since the epoch
        std::int64_t modified = 0; // ns since the epoch

        static FileState of(const struct stat &info);
        friend bool operator==(const FileState &, const FileState &) = default;
    };

    // Loads the cache at `path` (on a thread of its own), taking the time the add begins and,
    // with `store`, its removal mark; without one every entry's blocks are to be checked. The
    // mark is taken while no collection can run (an add holds off collections) and stands for
    // the cache's whole life.
    explicit AddCache(QString path, const BlockStore *store = nullptr);

    // What an earlier add made of a file: its node, and whether all of its blocks were found
    // stored since the store last removed any (`known`).
    struct CachedFile
    {
        AddedNode node;
        bool known = false;
    };
    // The node an earlier add made of the file at `localPath` in this state, if the state matches.
    // Unless it is known, the caller checks the blocks (blocksPresent()) before it trusts it,
    // and then calls confirm().
    std::optional<CachedFile> find(const QByteArray &localPath, const FileState &state,
                                   const ImportOptions &options);
    void confirm(const QByteArray &localPath, const ImportOptions &options);
    // Records what the file at `localPath`, in the state it was listed in, was added as.
    void record(const QByteArray &localPath, const FileState &state, const ImportOptions &options,
                const AddedNode &node);
    // Whether the store holds every block of the file `node`.
    static bool blocksPresent(const BlockStore &store, const AddedNode &node);

    // What an earlier add made of a folder: the digest of its entries (folderDigest()), its
    // node and the blocks the node took.
    struct FolderRecord
    {
        QByteArray digest;
        AddedNode node;
        QList<Cid> blocks;
        bool known = false; // every block found stored since the store last removed any
    };
    // The record of the folder at `localPath`, if there is one. The caller checks its digest
    // and, unless they are known, its blocks (blocksPresent()) before it trusts it, and then
    // calls useFolder().
    std::optional<FolderRecord> folder(const QByteArray &localPath, const ImportOptions &options) const;
    void useFolder(const QByteArray &localPath, const ImportOptions &options);
    static bool blocksPresent(const BlockStore &store, const FolderRecord &folder);
    // Records the folder at `localPath` with entries of `digest` as `node`, made of `blocks`.
    void recordFolder(const QByteArray &localPath, const QByteArray &digest, const ImportOptions &options,
                      const AddedNode &node, const QList<Cid> &blocks);
    // What a folder's node is made from: its entries' names, identifiers and sizes, in order.
    static QByteArray folderDigest(const QList<HamtShard::Entry> &entries);

    // Writes the entries back: those found or recorded by this add, and as many others as fit.
    // Called only once the blocks of the add are on disk. The same in two steps: encoded() may
    // run while the blocks are being synced, store() of its bytes only after.
    Vorlet::Result<> save() const;
    QByteArray encoded() const;
    Vorlet::Result<> store(const QByteArray &encoded) const;

private:
    struct Entry
    {
        FileState state;
        AddedNode node;
        bool used = false;
        bool known = false;
    };

    struct Folder
    {
        FolderRecord record;
        bool used = false;
    };

    QByteArray keyFor(const QByteArray &localPath, const ImportOptions &options) const;
    void load();

    QString m_path;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_mark; // the store's removal mark
    std::int64_t m_began = 0;
    QByteArray m_workingFolder; // relative paths are taken from, with a '/' after it
    QHash<QByteArray, Entry> m_entries;
    QHash<QByteArray, Folder> m_folders;
    // The file is read while the add lists its folder; whatever looks at the entries waits for
    // it first (loaded()). Last, so that it is waited for before the entries go.
    std::future<void> m_loading;
    void loaded() const;
};

} // namespace IpfsNode
