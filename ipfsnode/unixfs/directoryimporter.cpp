#include "directoryimporter.h"

#include "balancedbuilder.h"
#include "dagpbnode.h"
#include "fileimporter.h"
#include "hamtshard.h"
#include "unixfsdata.h"

#include <platform/poolhandoff.h>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

Vorlet::Error systemError(const QByteArray &path, int error = errno)
{
    return Vorlet::Error{ErrorCode::Io, QString::fromLocal8Bit(path) % u": "_s
                                            % QString::fromLocal8Bit(std::strerror(error)), {}};
}

Vorlet::Error unrecognizedType(const QByteArray &path)
{
    return Vorlet::Error{ErrorCode::Invalid, u"unrecognized file type for "_s + QString::fromLocal8Bit(path), {}};
}

// A file whose chunks several jobs read: opened by the first of them to run, closed with the last.
class SharedFile
{
public:
    SharedFile(QByteArray path, bool followLink) : m_path(std::move(path)), m_followLink(followLink) {}
    ~SharedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(SharedFile)

    const QByteArray &path() const { return m_path; }

    // The descriptor, or the reason there is none.
    Vorlet::Result<int> open()
    {
        std::call_once(m_opened, [this] {
            auto opened = FileImporter::openRegularFile(m_path, m_followLink);
            if (opened)
                m_fd = *opened;
            else
                m_error = opened.error();
        });
        if (m_fd < 0)
            return fail(m_error);
        return m_fd;
    }

private:
    QByteArray m_path;
    bool m_followLink;
    std::once_flag m_opened;
    int m_fd = -1;
    Vorlet::Error m_error;
};

// One chunk of a file, a whole symlink, or a whole file as an earlier add made it.
struct ChunkJob
{
    qsizetype entry = 0;
    std::shared_ptr<SharedFile> file; // none for a symlink or a cached file
    QByteArray target;                // a symlink's
    qint64 offset = 0;
    qsizetype length = 0;
    bool last = true;
    std::optional<AddedNode> cached;  // to be checked against the store
};

struct ChunkResult
{
    // Stale: a cached node some of whose blocks are no longer in the store.
    enum Status { Done, Changed, Stale, Failed };

    Status status = Done;
    AddedNode node;
    Vorlet::Error error;
};

// Reads, hashes and stores one job's block. A chunk that is not the length the listing promised,
// or a last chunk with more bytes after it, means the file changed since it was listed.
ChunkResult runJob(const UnixFsWriter &writer, const ChunkJob &job)
{
    const auto finished = [](Vorlet::Result<AddedNode> node) {
        return node ? ChunkResult{ChunkResult::Done, *node, {}} : ChunkResult{ChunkResult::Failed, {}, node.error()};
    };
    if (!job.file)
        return finished(writer.symlink(job.target));
    const auto fd = job.file->open();
    if (!fd)
        return ChunkResult{ChunkResult::Failed, {}, fd.error()};
    thread_local QByteArray buffer;
    const qsizetype wanted = job.length + (job.last ? 1 : 0);
    if (buffer.size() < wanted)
        buffer.resize(std::max(wanted, FileImporter::ChunkSize + 1));
    qsizetype filled = 0;
    while (filled < wanted) {
        const ssize_t got = ::pread(*fd, buffer.data() + filled, size_t(wanted - filled), job.offset + filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ChunkResult{ChunkResult::Failed, {}, systemError(job.file->path())};
        if (got == 0)
            break;
        filled += got;
    }
    if (filled != job.length)
        return ChunkResult{ChunkResult::Changed, {}, {}};
    return finished(writer.leaf(QByteArrayView(buffer.constData(), job.length)));
}

// Runs `work(first, step)` for first = 0 .. slices-1 on the pool and this thread, one slice of
// every `step` items each, at most one slice per `perSlice` items; returns once all are done.
void inSlices(QThreadPool &pool, qsizetype items, qsizetype perSlice, const std::function<void(qsizetype, qsizetype)> &work)
{
    const qsizetype slices = std::clamp<qsizetype>((items + perSlice - 1) / perSlice, 1, pool.maxThreadCount());
    std::vector<std::future<void>> done;
    for (qsizetype slice = 1; slice < slices; ++slice) {
        auto task = std::make_shared<std::packaged_task<void()>>([&work, slice, slices] { work(slice, slices); });
        done.push_back(task->get_future());
        Vorlet::PoolWork::start(pool, [task] { (*task)(); });
    }
    work(0, slices);
    for (std::future<void> &slice : done)
        slice.get();
}

} // namespace

DirectoryImporter::DirectoryImporter(BlockStore &store, ImportOptions options)
    : m_store(store), m_writer(store, options)
{
}

Vorlet::Result<AddedNode> DirectoryImporter::add(const QByteArray &localPath)
{
    m_entries.clear();
    m_reused = 0;
    m_reusedFolders = 0;
    // Past a few threads the file system's block creation, not hashing, sets the pace.
    QThreadPool pool;
    pool.setMaxThreadCount(m_threads > 0 ? m_threads : std::clamp(QThread::idealThreadCount(), 2, 8));
    if (auto listed = list(m_entries, localPath, {}, true, -1, -1, DT_UNKNOWN, &pool); !listed)
        return fail(listed.error());
    if (auto stated = statFiles(pool); !stated)
        return fail(stated.error());
    if (auto imported = importFiles(pool); !imported)
        return fail(imported.error());
    if (m_entries.front().kind == Entry::Folder)
        return buildFolder(0);
    return m_entries.front().node;
}

Vorlet::Result<> DirectoryImporter::list(std::vector<Entry> &entries, const QByteArray &path, const QByteArray &name,
                                         bool followLink, qsizetype parent, int parentFd, unsigned char type,
                                         QThreadPool *pool) const
{
    // Entries below the first are looked up by name in their folder, opened once, rather than
    // by their whole path. What the folder's listing tells of a folder or a file is taken from
    // it: a file's size and times are read after the listing (statFiles()), many at a time.
    const int at = parentFd >= 0 ? parentFd : AT_FDCWD;
    const char *lookup = parentFd >= 0 ? name.constData() : path.constData();
    struct stat info {};
    if (type == DT_DIR)
        info.st_mode = S_IFDIR;
    else if (type == DT_REG)
        info.st_mode = S_IFREG;
    else if (::fstatat(at, lookup, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return fail(systemError(path));
    Entry entry;
    entry.path = path;
    entry.name = name;
    entry.followLink = followLink;
    if (S_ISLNK(info.st_mode)) {
        entry.kind = Entry::Symlink;
        entry.target.resize(4096);
        const ssize_t length = ::readlinkat(at, lookup, entry.target.data(), size_t(entry.target.size()));
        if (length < 0)
            return fail(systemError(path));
        entry.target.resize(length);
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = Entry::Folder;
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = Entry::File;
        entry.stated = type != DT_REG;
        entry.size = info.st_size;
        entry.state = AddCache::FileState::of(info);
    } else {
        return fail(unrecognizedType(path));
    }
    const qsizetype index = qsizetype(entries.size());
    entries.push_back(std::move(entry));
    if (parent >= 0)
        entries[size_t(parent)].children.append(index);
    if (entries.back().kind != Entry::Folder)
        return {};

    const int fd = ::openat(at, lookup, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(systemError(path, error));
    }
    QList<std::pair<QByteArray, unsigned char>> children;
    while (const dirent *found = ::readdir(dir)) {
        const QByteArray child(found->d_name);
        if (child == "." || child == "..")
            continue;
        if (!m_writer.options().includeHidden && child.startsWith('.'))
            continue;
        children.append({child, found->d_type});
    }
    std::sort(children.begin(), children.end());
    // With a pool (the folder given to add()), the folders in it are listed side by side, each
    // into entries of its own, and then taken in order: the listing comes out as one thread
    // makes it.
    std::vector<qsizetype> folders;
    for (qsizetype i = 0; pool && i < children.size(); ++i) {
        if (children.at(i).second == DT_DIR)
            folders.push_back(i);
    }
    std::vector<std::vector<Entry>> subtrees(folders.size());
    std::vector<Vorlet::Result<>> subtreesListed(folders.size());
    if (folders.size() > 1) {
        inSlices(*pool, qsizetype(folders.size()), 1, [&](qsizetype first, qsizetype step) {
            for (qsizetype f = first; f < qsizetype(folders.size()); f += step) {
                const auto &[child, childType] = children.at(folders[size_t(f)]);
                subtreesListed[size_t(f)] =
                    list(subtrees[size_t(f)], path + '/' + child, child, false, -1, ::dirfd(dir), childType, nullptr);
            }
        });
    } else {
        folders.clear();
    }
    Vorlet::Result<> listed;
    size_t nextFolder = 0;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (nextFolder < folders.size() && folders[nextFolder] == i) {
            if (listed = std::move(subtreesListed[nextFolder]); !listed)
                break;
            const qsizetype base = qsizetype(entries.size());
            for (Entry &below : subtrees[nextFolder]) {
                for (qsizetype &grandchild : below.children)
                    grandchild += base;
                entries.push_back(std::move(below));
            }
            entries[size_t(index)].children.append(base);
            ++nextFolder;
            continue;
        }
        const auto &[child, childType] = children.at(i);
        if (listed = list(entries, path + '/' + child, child, false, index, ::dirfd(dir), childType, nullptr); !listed)
            break;
    }
    ::closedir(dir);
    return listed;
}

void DirectoryImporter::checkCache(QThreadPool &pool)
{
    if (!m_cache)
        return;
    std::vector<qsizetype> unchecked;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        Entry &entry = m_entries[index];
        bool known = false;
        if (entry.kind == Entry::File) {
            if (const auto found = m_cache->find(entry.path, entry.state, m_writer.options())) {
                entry.cached = found->node;
                known = found->known;
            }
        } else if (entry.kind == Entry::Folder) {
            entry.cachedFolder = m_cache->folder(entry.path, m_writer.options());
            known = entry.cachedFolder && entry.cachedFolder->known;
        }
        entry.cachePresent = known;
        if ((entry.cached || entry.cachedFolder) && !known)
            unchecked.push_back(qsizetype(index));
    }
    // A look-up in the store per block, for every file and folder unchanged whose blocks were
    // not found since the store last removed any: shared out among the threads.
    inSlices(pool, qsizetype(unchecked.size()), 256, [this, &unchecked](qsizetype first, qsizetype step) {
        for (qsizetype i = first; i < qsizetype(unchecked.size()); i += step) {
            Entry &entry = m_entries[size_t(unchecked[size_t(i)])];
            entry.cachePresent = entry.cached ? AddCache::blocksPresent(m_store, *entry.cached)
                                              : AddCache::blocksPresent(m_store, *entry.cachedFolder);
        }
    });
    for (const qsizetype index : unchecked) {
        const Entry &entry = m_entries[size_t(index)];
        if (entry.cached && entry.cachePresent)
            m_cache->confirm(entry.path, m_writer.options());
    }
}

Vorlet::Result<> DirectoryImporter::statFiles(QThreadPool &pool)
{
    // The files whose size and times the listing left unread, by their folder: each folder is
    // opened once and its files are looked up in it by name, many folders at a time.
    struct Group
    {
        qsizetype folder = 0;
        qsizetype first = 0; // into `unread`
        qsizetype count = 0;
    };
    std::vector<qsizetype> unread;
    std::vector<Group> groups;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const Entry &folder = m_entries[index];
        if (folder.kind != Entry::Folder)
            continue;
        Group group{qsizetype(index), qsizetype(unread.size()), 0};
        for (const qsizetype child : folder.children) {
            if (m_entries[size_t(child)].kind == Entry::File && !m_entries[size_t(child)].stated)
                unread.push_back(child);
        }
        group.count = qsizetype(unread.size()) - group.first;
        if (group.count > 0)
            groups.push_back(group);
    }
    std::vector<int> errors(unread.size(), 0);
    inSlices(pool, qsizetype(groups.size()), 128, [&](qsizetype first, qsizetype step) {
        for (qsizetype g = first; g < qsizetype(groups.size()); g += step) {
            const Group &group = groups[size_t(g)];
            const Entry &folder = m_entries[size_t(group.folder)];
            const int fd = ::open(folder.path.constData(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC | (folder.followLink ? 0 : O_NOFOLLOW));
            const int openError = fd < 0 ? errno : 0;
            for (qsizetype i = group.first; i < group.first + group.count; ++i) {
                Entry &entry = m_entries[size_t(unread[size_t(i)])];
                struct stat info {};
                if (fd < 0)
                    errors[size_t(i)] = openError;
                else if (::fstatat(fd, entry.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    errors[size_t(i)] = errno;
                else if (!S_ISREG(info.st_mode))
                    errors[size_t(i)] = -1;
                else {
                    entry.size = info.st_size;
                    entry.state = AddCache::FileState::of(info);
                }
            }
            if (fd >= 0)
                ::close(fd);
        }
    });
    for (size_t i = 0; i < unread.size(); ++i) {
        const QByteArray &path = m_entries[size_t(unread[i])].path;
        // A file that is something else by now was replaced while the folder was listed.
        if (errors[i] == -1)
            return fail(unrecognizedType(path));
        if (errors[i] != 0)
            return fail(systemError(path, errors[i]));
    }
    return {};
}

Vorlet::Result<> DirectoryImporter::importFiles(QThreadPool &pool)
{
    const int threads = pool.maxThreadCount();
    // Enough jobs ahead that a slow one holds no thread idle; a job holds its chunk only while
    // it runs, and a small result after.
    const size_t window = size_t(threads) * 16;
    // A job's result to come, or one known at once (a cached file): no future for those, as
    // a future's promise costs a lock of its own and most files of an add again are cached.
    struct Pending
    {
        ChunkJob job;
        std::future<ChunkResult> future;
        std::optional<ChunkResult> ready;
    };
    std::deque<Pending> pending;
    std::optional<Vorlet::Error> failure;
    std::optional<BalancedBuilder> builder;
    bool changed = false;

    // Results are taken in the order the jobs were given, so each file's leaves come in order.
    const auto takeResult = [&] {
        const ChunkJob job = std::move(pending.front().job);
        const ChunkResult result = pending.front().ready ? *pending.front().ready : pending.front().future.get();
        pending.pop_front();
        if (failure)
            return;
        if (result.status == ChunkResult::Failed) {
            failure = result.error;
            return;
        }
        Entry &entry = m_entries[size_t(job.entry)];
        Vorlet::Result<AddedNode> node = result.node;
        if (job.cached) {
            if (result.status == ChunkResult::Stale) {
                node = FileImporter(m_writer).importFile(entry.path, entry.followLink);
                if (node)
                    m_cache->record(entry.path, entry.state, m_writer.options(), *node);
            } else {
                ++m_reused;
            }
        } else if (job.file) {
            if (!builder) {
                builder.emplace(m_writer);
                changed = false;
            }
            changed = changed || result.status == ChunkResult::Changed;
            if (!changed) {
                if (auto added = builder->add(result.node); !added) {
                    failure = added.error();
                    return;
                }
            }
            if (!job.last)
                return;
            // A file that changed while it was read is read again as a stream, from its start.
            node = changed ? FileImporter(m_writer).importFile(entry.path, entry.followLink) : builder->finish();
            builder.reset();
            if (node && !changed && m_cache)
                m_cache->record(entry.path, entry.state, m_writer.options(), *node);
        }
        if (!node) {
            failure = node.error();
            return;
        }
        entry.node = *node;
        if (onAdded)
            onAdded(entry.path, entry.node, false);
    };
    const auto submit = [&](ChunkJob job) {
        while (pending.size() >= window && !failure)
            takeResult();
        if (failure)
            return;
        // A cached file's blocks were looked up already (checkCache()).
        if (job.cached) {
            ChunkResult checked = m_entries[size_t(job.entry)].cachePresent
                                      ? ChunkResult{ChunkResult::Done, *job.cached, {}}
                                      : ChunkResult{ChunkResult::Stale, {}, {}};
            pending.push_back(Pending{std::move(job), {}, std::move(checked)});
            return;
        }
        auto task = std::make_shared<std::packaged_task<ChunkResult()>>(
            [writer = &m_writer, job] { return runJob(*writer, job); });
        pending.push_back(Pending{std::move(job), task->get_future(), std::nullopt});
        Vorlet::PoolWork::start(pool, [task] { (*task)(); });
    };

    checkCache(pool);
    for (size_t index = 0; index < m_entries.size() && !failure; ++index) {
        const Entry &entry = m_entries[index];
        if (entry.kind == Entry::Symlink) {
            submit(ChunkJob{qsizetype(index), nullptr, entry.target, 0, 0, true, std::nullopt});
        } else if (entry.kind == Entry::File && entry.cached) {
            submit(ChunkJob{qsizetype(index), nullptr, {}, 0, 0, true, entry.cached});
        } else if (entry.kind == Entry::File) {
            const auto file = std::make_shared<SharedFile>(entry.path, entry.followLink);
            const qint64 chunks = std::max<qint64>(1, (entry.size + FileImporter::ChunkSize - 1) / FileImporter::ChunkSize);
            for (qint64 chunk = 0; chunk < chunks && !failure; ++chunk) {
                const qint64 offset = chunk * FileImporter::ChunkSize;
                submit(ChunkJob{qsizetype(index), file, {}, offset,
                                qsizetype(std::min<qint64>(FileImporter::ChunkSize, entry.size - offset)),
                                chunk == chunks - 1, std::nullopt});
            }
        }
    }
    while (!pending.empty())
        takeResult();
    if (failure)
        return fail(*failure);
    return {};
}

Vorlet::Result<AddedNode> DirectoryImporter::buildFolder(qsizetype index)
{
    QList<HamtShard::Entry> entries;
    qsizetype estimate = 0;
    for (const qsizetype child : std::as_const(m_entries[size_t(index)].children)) {
        if (m_entries[size_t(child)].kind == Entry::Folder) {
            if (auto built = buildFolder(child); !built)
                return built;
        }
        const Entry &entry = m_entries[size_t(child)];
        estimate += entry.name.size() + entry.node.cid.bytes().size();
        entries.append(HamtShard::Entry{entry.name, entry.node});
    }

    // A folder whose entries all came out as in an earlier add is the node that add made.
    QByteArray digest;
    if (m_cache) {
        digest = AddCache::folderDigest(entries);
        const Entry &entry = m_entries[size_t(index)];
        if (entry.cachedFolder && entry.cachePresent && entry.cachedFolder->digest == digest) {
            m_cache->useFolder(entry.path, m_writer.options());
            ++m_reusedFolders;
            return finishFolder(index, entry.cachedFolder->node);
        }
    }
    QList<Cid> blocks;
    const auto store = [this, &blocks](const DagPbNode &node) {
        std::uint64_t linkSizes = 0;
        for (const DagPbLink &link : node.links)
            linkSizes += link.tsize;
        auto stored = m_writer.dagPb(node.encode(), linkSizes, 0);
        if (stored)
            blocks.append(stored->cid);
        return stored;
    };
    Vorlet::Result<AddedNode> folder;
    if (estimate >= ShardingThreshold) {
        folder = HamtShard::build(entries, store);
    } else {
        DagPbNode node;
        for (const HamtShard::Entry &entry : std::as_const(entries))
            node.links.append(DagPbLink{entry.node.cid.bytes(), entry.name, entry.node.cumulativeSize});
        UnixFsData data;
        data.type = UnixFsData::Directory;
        node.data = data.encode();
        folder = store(node);
    }
    if (!folder)
        return folder;
    if (m_cache)
        m_cache->recordFolder(m_entries[size_t(index)].path, digest, m_writer.options(), *folder, blocks);
    return finishFolder(index, *folder);
}

AddedNode DirectoryImporter::finishFolder(qsizetype index, const AddedNode &node)
{
    Entry &entry = m_entries[size_t(index)];
    entry.node = node;
    if (onAdded)
        onAdded(entry.path, entry.node, true);
    return node;
}

} // namespace IpfsNode
