#include "foldertree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace Vorlet::FolderTree {

using namespace Qt::StringLiterals;

static bool hardLink(const QString &path, const QString &destination)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(destination).constData()) == 0;
}

Result<> copy(const QString &source, const QString &target, Files files)
{
    const QDir from(source);
    if (!from.exists())
        return fail(ErrorCode::NotFound, u"A folder to copy is missing."_s, source);
    if (!QDir().mkpath(target))
        return fail(ErrorCode::Io, u"A folder could not be created."_s, target);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString destination = QDir(target).filePath(from.relativeFilePath(path));
        if (info.isSymLink())
            continue; // a link could point anywhere: only real files are copied
        if (info.isDir()) {
            if (!QDir().mkpath(destination))
                return fail(ErrorCode::Io, u"A folder could not be created."_s, destination);
        } else if (files == Files::Linked && hardLink(path, destination)) {
            continue; // the same file: its permissions are the source's
        } else if (!QFile::copy(path, destination)) {
            return fail(ErrorCode::Io, u"A file could not be copied."_s, path + u" -> "_s + destination);
        } else {
            QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::ReadOwner
                                                   | QFileDevice::WriteOwner);
        }
    }
    return {};
}

Result<> replace(const QString &source, const QString &target, Files files)
{
    if (QFileInfo(target).isSymLink())
        return fail(ErrorCode::Denied, u"A link is in the way of a folder."_s, target);
    const QString staging = target + u".new-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (Result<> copied = copy(source, staging, files); !copied) {
        QDir(staging).removeRecursively();
        return copied;
    }
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) {
        QDir(staging).removeRecursively();
        return fail(ErrorCode::Io, u"The old folder could not be removed."_s, target);
    }
    if (!QDir().rename(staging, target)) {
        QDir(staging).removeRecursively();
        return fail(ErrorCode::Io, u"The folder could not be moved into place."_s, target);
    }
    return {};
}

} // namespace Vorlet::FolderTree
