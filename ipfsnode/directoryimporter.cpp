/*
 * Imports a path into the block store as UnixFS nodes, going down through folders. addEntry picks
 * the treatment by file type, and addDirectory calls it again for each name it lists. Children are
 * stored before their folder, because the folder's links need their CIDs and sizes, and they are
 * reported through onAdded in that order too.
 */
#include "directoryimporter.h"

#include "dagpbnode.h"
#include "hamtshard.h"
#include "unixfsdata.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

Vorlet::Error systemError(const QByteArray &path)
{
    return Vorlet::Error{ErrorCode::Io, QString::fromLocal8Bit(path) % u": "_s
                                            % QString::fromLocal8Bit(std::strerror(errno)), {}};
}

} // namespace

DirectoryImporter::DirectoryImporter(BlockStore &store, int cidVersion, bool includeHidden)
    : m_files(store, cidVersion), m_includeHidden(includeHidden)
{
}

Vorlet::Result<AddedNode> DirectoryImporter::addEntry(const QByteArray &path, bool followLink)
{
    struct stat info {};
    // With followLink a link is imported as what it points to, otherwise as a link. Entries inside
    // folders pass false, so a link back to a parent folder cannot cause endless recursion.
    if ((followLink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return fail(systemError(path));
    Vorlet::Result<AddedNode> node;
    if (S_ISLNK(info.st_mode))
        node = addSymlink(path);
    else if (S_ISDIR(info.st_mode)) {
        auto folder = addDirectory(path);
        if (folder && onAdded)
            onAdded(path, *folder, true);
        return folder;
    }
    else if (S_ISREG(info.st_mode))
        node = m_files.importFile(path);
    else
        return fail(ErrorCode::Invalid, u"unrecognized file type for "_s + QString::fromLocal8Bit(path));
    if (node && onAdded)
        onAdded(path, *node, false);
    return node;
}

Vorlet::Result<AddedNode> DirectoryImporter::addSymlink(const QByteArray &path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return fail(systemError(path));
    // readlink writes no ending null; its return value alone tells how long the target is.
    target.resize(length);
    UnixFsData data;
    data.type = UnixFsData::Symlink;
    data.data = target;
    DagPbNode node;
    node.data = data.encode();
    return m_files.storeDagPb(node.encode(), 0, 0);
}

Vorlet::Result<AddedNode> DirectoryImporter::addDirectory(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return fail(systemError(path));
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Following these two would import the folder within itself or climb to its parent.
        if (name == "." || name == "..")
            continue;
        if (!m_includeHidden && name.startsWith('.'))
            continue;
        names.append(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting by bytes makes the links, and so the folder's CID,
    // independent of it. The handle is closed before the recursion, so deep trees do not pile up
    // open folders.
    std::sort(names.begin(), names.end());

    QList<HamtShard::Entry> entries;
    qsizetype estimate = 0;
    for (const QByteArray &name : names) {
        auto child = addEntry(path + '/' + name, false);
        // The first child that fails ends the folder, and the error passes up through every level.
        if (!child)
            return child;
        // Approximates the size of the links in a flat folder: a 10-byte name with a 36-byte CID
        // adds 46. The total decides below between one node and a sharded one.
        estimate += name.size() + child->cid.bytes().size();
        entries.append(HamtShard::Entry{name, *child});
    }

    const auto store = [this](const DagPbNode &node) {
        const QByteArray block = node.encode();
        std::uint64_t linkSizes = 0;
        for (const DagPbLink &link : node.links)
            linkSizes += link.tsize;
        // Each link's size is already cumulative for its child, so the sum covers everything
        // beneath this node.
        return m_files.storeDagPb(block, linkSizes, 0);
    };
    if (estimate >= ShardingThreshold)
        return HamtShard::build(entries, store);
    DagPbNode node;
    for (const HamtShard::Entry &entry : entries)
        node.links.append(DagPbLink{entry.node.cid.bytes(), entry.name, entry.node.cumulativeSize});
    UnixFsData data;
    data.type = UnixFsData::Directory;
    node.data = data.encode();
    return store(node);
}

} // namespace IpfsNode
