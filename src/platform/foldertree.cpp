/*
 * Copies, removes and replaces whole folder trees, leaving alone the links and mounts it meets on
 * the way. A replacement is built from the other two operations: the source is copied to a staging
 * folder beside the target, the target is removed, and the staging folder is renamed into its
 * place. Removal checks the top folder first, then empties it recursively through open
 * descriptors, comparing the Place of each subfolder with that of the top one.
 */
#include "foldertree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

#include <optional>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorlet::FolderTree {

using namespace Qt::StringLiterals;

static Q_LOGGING_CATEGORY(lcFolderTree, "VorletFolderTree")

// Deeper trees than this are not made by the application; one is left as it is.
static constexpr int deepestRemoval = 256;

// Any failure gives false, for instance a destination on another file system, and copy then falls
// back to copying the bytes. A linked file shares its data with the source, so writing to one in
// place changes both.
static bool hardLink(const QString &path, const QString &destination)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(destination).constData()) == 0;
}

// The target may already exist, but a file already at a destination path makes the link and the
// copy fail, which ends the run. What was copied up to a failure stays behind, so cleaning up is
// the caller's task, as replace does with its staging folder.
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
        // With source "/a/s" and target "/b/t", the entry "/a/s/x/y.txt" has the relative path
        // "x/y.txt" and lands at "/b/t/x/y.txt".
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
            // QFile::copy carries the source's permissions over, so a read-only source would give
            // a copy its owner cannot change; reading and writing are added for the owner.
            QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::ReadOwner
                                                   | QFileDevice::WriteOwner);
        }
    }
    return {};
}

static QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The mount an entry lies on, not following a link: a bind mount of a folder of the same disk
// is a mount of its own, which the device number alone would not tell. Where the system gives no
// mount id, the device stands for it.
struct Place
{
    quint64 mount = 0;
    bool hasMount = false;
    quint64 device = 0;
    bool operator==(const Place &other) const
    {
        // Two folders on the same device with mount ids 31 and 47 count as different places; the
        // devices decide only if either side lacks a mount id.
        return hasMount && other.hasMount ? mount == other.mount : device == other.device;
    }
};

static std::optional<Place> placeOf(int folder, const char *name)
{
    // An empty name asks about the open folder itself, which statx allows only with AT_EMPTY_PATH.
    struct statx status{};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_TYPE | STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    Place place;
    // The mask tells which fields were really filled in, so the mount id counts only when its bit
    // is set.
    place.hasMount = (status.stx_mask & STATX_MNT_ID) != 0;
    place.mount = status.stx_mnt_id;
    // The major number takes the upper 32 bits and the minor the lower: 8 and 1 give 0x800000001.
    place.device = (quint64(status.stx_dev_major) << 32) | status.stx_dev_minor;
    return place;
}

static Result<> otherFileSystem(const QString &path)
{
    qCWarning(lcFolderTree).noquote() << "Left alone, not removed across a mount:" << path;
    return fail(ErrorCode::Denied, u"A folder of another file system is in the place of a folder."_s, path);
}

// Empties the folder open at `folder` (named `path` for the log), each entry looked at through
// the folder's own descriptor, so no entry swapped for a link meanwhile is followed, and no
// folder mounted below it (another disk, or a bind mount) is entered.
static Result<> removeEntries(int folder, const QString &path, int depth, const Place &place)
{
    // The top folder has depth 0, so depth 256 is still emptied and 257 is refused. The limit also
    // bounds the descriptors in use, since each level keeps two open while it works on a child.
    if (depth > deepestRemoval)
        return fail(ErrorCode::Invalid, u"A folder is nested too deeply to be removed."_s, path);
    // closedir also closes the descriptor given to fdopendir. Working on a duplicate leaves
    // `folder` open for the calls below and for the caller, who closes it.
    const int listed = ::dup(folder);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return fail(ErrorCode::Io, u"A folder could not be read."_s, path + u": "_s + lastError());
    }
    // A failure does not stop the loop: the remaining entries are still removed, and the last
    // failure is the one returned.
    Result<> result;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString entryPath = path + u'/' + QFile::decodeName(name);
        struct stat status{};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished after being listed is already in the wanted state, so it is
            // no error.
            if (errno != ENOENT)
                result = fail(ErrorCode::Io, u"A file could not be removed."_s, entryPath + u": "_s + lastError());
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // Compared before the folder is opened, so a mounted one is refused without being
            // entered. An empty optional means that statx failed; that too leaves the folder
            // alone.
            if (const std::optional<Place> inside = placeOf(folder, name); !inside || !(*inside == place)) {
                result = inside ? otherFileSystem(entryPath)
                                : fail(ErrorCode::Io, u"A folder could not be removed."_s, entryPath + u": "_s + lastError());
                continue;
            }
            const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                result = fail(ErrorCode::Io, u"A folder could not be removed."_s, entryPath + u": "_s + lastError());
                continue;
            }
            Result<> emptied = removeEntries(child, entryPath, depth + 1, place);
            ::close(child);
            if (!emptied) {
                result = std::move(emptied);
                continue;
            }
        }
        // Subfolders are empty by now. If the entry changed between file and folder since fstatat,
        // the flag no longer fits and the call fails instead of removing it.
        if (::unlinkat(folder, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            result = fail(ErrorCode::Io, u"A file could not be removed."_s, entryPath + u": "_s + lastError());
    }
    ::closedir(dir);
    return result;
}

// A folder that does not exist counts as removed, so replace can call this on a staging folder
// that was perhaps never made.
Result<> remove(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status{};
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT ? Result<>() : fail(ErrorCode::Io, u"A folder could not be removed."_s, folder + u": "_s + lastError());
    if (S_ISLNK(status.st_mode)) {
        qCWarning(lcFolderTree).noquote() << "Left alone, not removed through a link:" << folder;
        return fail(ErrorCode::Denied, u"A link is in the place of a folder."_s, folder);
    }
    if (!S_ISDIR(status.st_mode))
        return fail(ErrorCode::Invalid, u"A file is in the place of a folder."_s, folder);
    const int opened = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ELOOP || errno == ENOTDIR) // swapped for a link since the look
            qCWarning(lcFolderTree).noquote() << "Left alone, not removed through a link:" << folder;
        return fail(errno == ELOOP ? ErrorCode::Denied : ErrorCode::Io, u"A folder could not be removed."_s,
                    folder + u": "_s + lastError());
    }
    // A folder that is itself a mount (or bind mount) point is not ours to empty.
    const std::optional<Place> place = placeOf(opened, "");
    // The root of a mount lies on another mount than its parent: if "/a" is on mount 30 and "/a/b"
    // on 41, removing "/a/b" is refused before any entry is touched.
    const QString parentPath = QFileInfo(folder).absolutePath();
    const std::optional<Place> parent = placeOf(AT_FDCWD, QFile::encodeName(parentPath).constData());
    if (!place || !parent) {
        ::close(opened);
        return fail(ErrorCode::Io, u"A folder could not be removed."_s, folder + u": "_s + lastError());
    }
    if (!(*place == *parent)) {
        ::close(opened);
        return otherFileSystem(folder);
    }
    // This Place is handed down unchanged, so every level is measured against the top folder and
    // not against its direct parent.
    Result<> emptied = removeEntries(opened, folder, 0, *place);
    ::close(opened);
    if (!emptied)
        return emptied;
    // rmdir refuses a folder with contents, so entries added since the emptying are kept and
    // reported as a failure.
    if (::rmdir(path.constData()) != 0 && errno != ENOENT)
        return fail(ErrorCode::Io, u"A folder could not be removed."_s, folder + u": "_s + lastError());
    return {};
}

// The order matters: the old folder is not touched until the complete copy exists, so a failed
// copy costs only the staging folder.
Result<> replace(const QString &source, const QString &target, Files files)
{
    if (QFileInfo(target).isSymLink())
        return fail(ErrorCode::Denied, u"A link is in the way of a folder."_s, target);
    // Placed beside the target so that the final rename stays within one file system, for example
    // "/d/site.new-<uuid>" for "/d/site". The UUID keeps two replacements from sharing a staging
    // folder.
    const QString staging = target + u".new-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (Result<> copied = copy(source, staging, files); !copied) {
        (void)remove(staging);
        return copied;
    }
    // The target has to be gone before the rename, which does not replace a folder that has
    // contents.
    if (!remove(target)) {
        (void)remove(staging);
        return fail(ErrorCode::Io, u"The old folder could not be removed."_s, target);
    }
    if (!QDir().rename(staging, target)) {
        (void)remove(staging);
        return fail(ErrorCode::Io, u"The folder could not be moved into place."_s, target);
    }
    return {};
}

} // namespace Vorlet::FolderTree
