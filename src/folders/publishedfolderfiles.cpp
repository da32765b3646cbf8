/*
 * Maps published folders and their versions to files below one library root. The object holds only
 * that root; paths are rebuilt at each call, and their folders are made on the way. Access by key
 * name passes through one name check before a path is formed. The two load methods share a helper
 * that separates missing, unreadable and damaged files, while the save methods replace a whole
 * file at once.
 */
#include "publishedfolderfiles.h"

#include "tr.h"

#include <model/urlutils.h>
#include <platform/atomicfile.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

// The name becomes the last part of a path, so text such as "../history.json", which parses to a
// null UUID, must not get through. Requiring upper case gives each key a single file where file
// names are case-sensitive.
static bool isKeyName(const QString &keyName)
{
    const QUuid uuid = QUuid::fromString(keyName);
    return !uuid.isNull() && keyName.size() == 36 && keyName == keyName.toUpper();
}

QString PublishedFolderFiles::historyPath() const
{
    const QString folder = QDir(m_root).filePath(u"PublishedFolders"_s);
    Vorlet::Model::URLUtils::makeFolder(folder);
    return folder + u"/history.json"_s;
}

QString PublishedFolderFiles::versionsPath() const
{
    const QString folder = QDir(m_root).filePath(u"PublishedFolders/versions"_s);
    Vorlet::Model::URLUtils::makeFolder(folder);
    return folder;
}

std::optional<QString> PublishedFolderFiles::versionsFile(const QString &keyName) const
{
    if (!isKeyName(keyName))
        return std::nullopt;
    return versionsPath() + u'/' + keyName;
}

// Reads a whole file; a missing one gives nothing. One that does not decode is moved aside, so
// the next save cannot destroy what it held.
template<typename T, typename Decode>
static Result<QList<T>> readList(const QString &path, Decode decode)
{
    QFile file(path);
    if (!file.exists())
        return QList<T>();
    // A file that exists but cannot be opened is an error, not an empty list: a caller that took
    // it for empty could save over it.
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrorCode::Io, Tr::tr("The published folders' records cannot be read."),
                    path + u": "_s + file.errorString());
    Result<QList<T>> decoded = decode(file.readAll());
    // Closed before the rename, which some platforms refuse for an open file.
    file.close();
    if (!decoded) {
        // The 17 digits run down to milliseconds, so a second damaged file gets a name of its own
        // beside the first.
        const QString aside = path + u".bad-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz"_s);
        QFile::rename(path, aside);
        decoded.error().detail = path + u" (kept as "_s + aside + u"): "_s + decoded.error().detail;
    }
    return decoded;
}

Result<QList<VorletPublishedFolder>> PublishedFolderFiles::loadHistory() const
{
    return readList<VorletPublishedFolder>(historyPath(), decodeFolders);
}

Result<> PublishedFolderFiles::saveHistory(const QList<VorletPublishedFolder> &folders) const
{
    return writeFileAtomically(historyPath(), encodeFolders(folders));
}

Result<QList<VorletPublishedFolderVersion>> PublishedFolderFiles::loadVersions(const QString &keyName) const
{
    const std::optional<QString> path = versionsFile(keyName);
    if (!path)
        return fail(ErrorCode::Invalid, Tr::tr("The folder key is not valid."), keyName);
    return readList<VorletPublishedFolderVersion>(*path, decodeVersions);
}

Result<> PublishedFolderFiles::saveVersions(const QString &keyName, const QList<VorletPublishedFolderVersion> &versions) const
{
    const std::optional<QString> path = versionsFile(keyName);
    if (!path)
        return fail(ErrorCode::Invalid, Tr::tr("The folder key is not valid."), keyName);
    return writeFileAtomically(*path, encodeVersions(versions));
}

std::optional<QString> PublishedFolderFiles::lastPublishedCID(const QString &keyName) const
{
    const std::optional<QString> path = versionsFile(keyName);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // Read directly and not through loadVersions, so that merely asking for the cid never moves a
    // damaged file aside.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Result<QList<VorletPublishedFolderVersion>> versions = decodeVersions(file.readAll());
    if (!versions || versions->isEmpty())
        return std::nullopt;
    // The last entry counts as the newest, so versions have to be saved in the order they were
    // published.
    return versions->last().cid;
}

void PublishedFolderFiles::removeVersions(const QString &keyName) const
{
    // An invalid name or a missing file is passed over silently; callers are not told.
    if (const std::optional<QString> path = versionsFile(keyName))
        QFile::remove(*path);
}

} // namespace Vorlet::Folders
