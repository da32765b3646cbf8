#pragma once

#include "addcache.h"
#include "addednode.h"
#include "importoptions.h"
#include "unixfswriter.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

namespace IpfsNode {

class BlockStore;

// Adds a file or a folder tree: names as found on disk, entries starting with '.' left out unless
// `includeHidden`, symlinks stored as links (never followed), empty folders kept, and large
// folders sharded once their estimated size reaches 256 KiB. The tree is listed first; then its
// files' chunks are read, hashed and stored on a pool of threads, many at a time, while
// this thread builds the nodes above them in order. Blocks are stored unsynced (see
// UnixFsWriter). With a cache, a file unchanged since an earlier add whose blocks are all still
// in the store is not read again, nor a folder built again whose entries are all as they were;
// every file read whole and every folder built is recorded in it.
class DirectoryImporter
{
public:
    static constexpr qsizetype ShardingThreshold = 262144;

    DirectoryImporter(BlockStore &store, ImportOptions options);

    // Adds the file or folder at `localPath`; the path itself is never filtered and, when it is
    // a symlink, followed.
    Vorlet::Result<AddedNode> add(const QByteArray &localPath);

    // Called after each entry is added (files and links in listing order, then each folder
    // once all of its entries are in, from the innermost out), with its path and node.
    std::function<void(const QByteArray &, const AddedNode &, bool isFolder)> onAdded;

    // Threads that read, hash and store chunks; by default one per processor, up to eight.
    void setThreadCount(int threads) { m_threads = threads; }

    // What earlier adds made of unchanged files; none by default. Save it only once the blocks
    // of this add are synced.
    void setCache(AddCache *cache) { m_cache = cache; }
    // Files of the last add taken from the cache rather than read, and folders rather than built.
    qsizetype reusedFiles() const { return m_reused; }
    qsizetype reusedFolders() const { return m_reusedFolders; }

private:
    struct Entry
    {
        enum Kind { File, Folder, Symlink };

        QByteArray path;
        QByteArray name;
        Kind kind = File;
        bool followLink = false; // the path given to add() only
        qint64 size = 0;         // a file's, when listed
        AddCache::FileState state; // a file's, when listed
        bool stated = false;       // a file's size and state read
        QByteArray target;       // a symlink's
        QList<qsizetype> children;
        AddedNode node;
        std::optional<AddedNode> cached;                   // a file's, from the cache
        std::optional<AddCache::FolderRecord> cachedFolder; // a folder's
        bool cachePresent = false;                         // every block of either is stored
    };

    // Lists the entry at `path` and all below it into `entries`; with `pool`, the folders in it
    // side by side.
    Vorlet::Result<> list(std::vector<Entry> &entries, const QByteArray &path, const QByteArray &name,
                          bool followLink, qsizetype parent, int parentFd, unsigned char type,
                          QThreadPool *pool) const;
    Vorlet::Result<> statFiles(QThreadPool &pool);
    void checkCache(QThreadPool &pool);
    Vorlet::Result<> importFiles(QThreadPool &pool);
    Vorlet::Result<AddedNode> buildFolder(qsizetype index);
    AddedNode finishFolder(qsizetype index, const AddedNode &node);

    BlockStore &m_store;
    UnixFsWriter m_writer;
    int m_threads = 0;
    AddCache *m_cache = nullptr;
    qsizetype m_reused = 0;
    qsizetype m_reusedFolders = 0;
    std::vector<Entry> m_entries; // in listing order, parents before their children
};

} // namespace IpfsNode
