/*
 * Copies files and folder trees for backups, measures them and checks what they hold. Symbolic
 * links are left out of copies and sizes alike, so copiedSize fits what copyFolder writes, while
 * checkPlainEntries treats such a link as an error. A copy stops at its first failure and leaves
 * what it has written so far, so the caller has to remove it. For user-only copies a folder gets
 * its mode while it is still empty.
 */
#include "bundletree.h"

#include <store/tr.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::BundleTree {

static constexpr QFileDevice::Permissions userFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
static constexpr QFileDevice::Permissions userFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

static Result<> makeFolder(const QString &path, Access access)
{
    // mkdir makes one level only and fails when the folder exists, so the parent has to be there
    // already.
    if (!QDir().mkdir(path))
        return fail(ErrorCode::Io, Tr::tr("A folder could not be created."), path);
    if (access == Access::UserOnly && !QFile::setPermissions(path, userFolder))
        return fail(ErrorCode::Io, Tr::tr("A folder could not be made private."), path);
    return {};
}

Result<> copyFile(const QString &from, const QString &to, Access access)
{
    QFile source(from);
    // QFile::copy carries the source's permissions over, which is what Access::Kept relies on, and
    // it does not overwrite an existing file.
    if (!source.copy(to))
        return fail(ErrorCode::Io, Tr::tr("A file could not be copied."),
                    from + u" -> "_s + to + u": "_s + source.errorString());
    if (access == Access::UserOnly && !QFile::setPermissions(to, userFile))
        return fail(ErrorCode::Io, Tr::tr("A file could not be made private."), to);
    return {};
}

Result<> copyFolder(const QString &from, const QString &to, Access access)
{
    const QFileInfo source(from);
    if (!source.isDir() || source.isSymLink())
        return fail(ErrorCode::NotFound, Tr::tr("A folder to copy is missing."), from);
    // exists() follows links and is false for a dangling one, so the link itself is asked about as
    // well.
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return fail(ErrorCode::Io, Tr::tr("The destination of a copy exists already."), to);
    if (Result<> made = makeFolder(to, access); !made)
        return made;
    // Hidden and System add dot files, broken links and special files to the listing. Sorting by
    // name keeps the order of copying, and so the first failure, the same from run to run.
    const QFileInfoList entries = QDir(from).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString target = to + u'/' + entry.fileName();
        // Pipes, sockets and devices are neither folder nor file; they count as copied, which
        // passes them over.
        const Result<> copied = entry.isDir() ? copyFolder(entry.filePath(), target, access)
                                              : entry.isFile() ? copyFile(entry.filePath(), target, access)
                                                               : Result<>{};
        if (!copied)
            return copied;
    }
    return {};
}

qint64 copiedSize(const QString &path)
{
    const QFileInfo top(path);
    if (top.isSymLink())
        return 0;
    if (!top.isDir())
        return top.isFile() ? top.size() : 0;
    qint64 total = 0;
    // Linked folders are not entered either. A folder with a 10-byte file, a subfolder holding a
    // 5-byte file and a link to a 100-byte file counts 15.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

qint64 freeSpace(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Climbs to the nearest path that exists, as a volume can be found only for one that is there:
    // with only /data present, /data/a/b is looked up as /data. The second test ends the climb at
    // the root, which is its own parent.
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo volume(existing);
    return volume.isValid() ? volume.bytesAvailable() : -1;
}

Result<> checkPlainEntries(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Tested before the kind, because isDir and isFile answer for a link's target.
        if (entry.isSymLink())
            return fail(ErrorCode::Invalid, Tr::tr("The backup holds a symbolic link, \"%1\".")
                                                .arg(QDir(folder).relativeFilePath(entry.filePath())),
                        entry.filePath());
        if (!entry.isDir() && !entry.isFile())
            return fail(ErrorCode::Invalid, Tr::tr("The backup holds \"%1\", which is not a file.")
                                                .arg(QDir(folder).relativeFilePath(entry.filePath())),
                        entry.filePath());
    }
    return {};
}

} // namespace Vorlet::Store::BundleTree
