/*
 * Turns a folder into a record of canonical path, device and inode that can be kept as compact
 * JSON, and later compares that record with what the disk holds. Making and checking share one
 * stat-based lookup, so the two pairs of numbers are comparable.
 */
#include "folderbookmark.h"

#include "tr.h"

#include <model/ipfsgateway.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

static bool identity(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat status {};
    // stat follows symbolic links, so a link to a directory passes; a plain file fails just like a
    // missing path.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    device = quint64(status.st_dev);
    inode = quint64(status.st_ino);
    return true;
}

Result<FolderBookmark> FolderBookmark::make(const QString &folder)
{
    FolderBookmark bookmark;
    bookmark.path = QFileInfo(folder).canonicalFilePath();
    if (bookmark.path.isEmpty() || !identity(bookmark.path, bookmark.device, bookmark.inode))
        return fail(ErrorCode::NotFound, Tr::tr("The folder \"%1\" cannot be found.").arg(folder), folder);
    return bookmark;
}

Result<FolderBookmark> FolderBookmark::fromData(const QByteArray &data)
{
    const QJsonObject json = QJsonDocument::fromJson(data).object();
    FolderBookmark bookmark;
    bookmark.path = json.value(u"path"_s).toString();
    // Text carries all 64 bits, whereas a JSON number read as a double is exact only up to 2^53:
    // 9007199254740993 would become 9007199254740992. Text that is no number gives 0 here without
    // an error.
    bookmark.device = json.value(u"device"_s).toString().toULongLong();
    bookmark.inode = json.value(u"inode"_s).toString().toULongLong();
    if (bookmark.path.isEmpty())
        return fail(VorletError::InternalError, ErrorCode::Invalid, Tr::tr("The folder's bookmark is damaged."));
    return bookmark;
}

QByteArray FolderBookmark::toData() const
{
    return QJsonDocument(QJsonObject{{u"path"_s, path},
                                     {u"device"_s, QString::number(device)},
                                     {u"inode"_s, QString::number(inode)}})
        .toJson(QJsonDocument::Compact);
}

Result<FolderBookmark::Resolved> FolderBookmark::resolve() const
{
    quint64 currentDevice = 0, currentInode = 0;
    if (!identity(path, currentDevice, currentInode))
        return fail(ErrorCode::NotFound, Tr::tr("The folder \"%1\" is missing.").arg(path), path);
    // With inode 100 recorded and 200 found, the path is still returned, marked stale; the caller
    // decides what that means.
    return Resolved{path, currentDevice != device || currentInode != inode};
}

Result<> FolderBookmark::startAccess(const QString &folder)
{
    if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
        return fail(VorletError::PublishedServiceFolderPermissionError, ErrorCode::Denied,
                    Tr::tr("%1 has no permission to read the folder \"%2\".").arg(Model::IPFSGateways::editionName(), folder), folder);
    return {};
}

} // namespace Vorlet::Folders
