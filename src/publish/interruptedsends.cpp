#include "interruptedsends.h"

#include <platform/foldertree.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QUuid>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static Q_LOGGING_CATEGORY(lcSends, "VorletInterruptedSends")

static bool firstTime(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> done;
    const QMutexLocker lock(&mutex);
    if (done.contains(folder))
        return false;
    done.insert(folder);
    return true;
}

static bool rename(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(from.toStdString(), to.toStdString(), error);
    return !error;
}

// The attachments the record names; none when it has none or cannot be read.
static QStringList recordAttachments(const QString &recordPath)
{
    QFile file(recordPath);
    if (file.size() > 64 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray names = QJsonDocument::fromJson(file.readAll()).object().value(u"attachments"_s).toArray();
    QStringList list;
    for (const QJsonValue &name : names)
        list.append(name.toString());
    return list;
}

static bool holdsAll(const QString &folder, const QStringList &names)
{
    const QDir dir(folder);
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(u'/') || !QFileInfo::exists(dir.filePath(name)))
            return false;
    }
    return true;
}

// A link in the place of a folder is left alone (the removal says so in the log): what it
// points at may lie anywhere, and the post is not put right.
static bool removeFolder(const QString &path, const char *why)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (const Result<> removed = FolderTree::remove(path); removed) {
        qCInfo(lcSends).noquote() << "Removed" << path << "-" << why;
        return true;
    } else {
        qCWarning(lcSends).noquote() << "Could not remove" << path << "-" << why << "-" << removed.error().detail;
    }
    return false;
}

int recoverInterruptedSends(const QString &sitePublicFolder, const QString &articlesFolder)
{
    const QString folder = QFileInfo(sitePublicFolder).absoluteFilePath();
    if (!firstTime(folder))
        return 0;
    const QDir dir(folder);
    const QDir articles(articlesFolder);
    int recovered = 0;
    const QDir::Filters dirs = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo &entry : dir.entryInfoList({u".*.sending"_s}, dirs)) {
        if (removeFolder(entry.filePath(), "a send that did not finish, never swapped in"))
            ++recovered;
    }
    for (const QFileInfo &entry : dir.entryInfoList({u".*.previous"_s}, dirs)) {
        const QString name = entry.fileName();
        const QString live = name.mid(1, name.size() - 1 - int(qstrlen(".previous")));
        if (QUuid::fromString(live).isNull())
            continue;
        const QString livePath = dir.filePath(live);
        if (QFileInfo(livePath).isSymLink()) {
            // Not a folder this site made: what it points at may lie anywhere. Both stay.
            qCWarning(lcSends).noquote() << "Left alone, a link in the place of a post's folder:" << livePath;
            continue;
        }
        const QString record = articles.filePath(live + u".json"_s);
        if (!QFileInfo::exists(record)) {
            // A new post whose record was never written: nothing refers to either folder.
            if (removeFolder(livePath, "a new post that was not sent") && removeFolder(entry.filePath(), "its empty folder"))
                ++recovered;
            continue;
        }
        const QStringList attachments = recordAttachments(record);
        if (!QFileInfo::exists(livePath) || (!holdsAll(livePath, attachments) && holdsAll(entry.filePath(), attachments))) {
            // The record is the one from before the send: so is the folder it needs.
            if (removeFolder(livePath, "a send that did not finish") && rename(entry.filePath(), livePath)) {
                ++recovered;
                qCInfo(lcSends).noquote() << "Put back the folder from before the send:" << livePath;
            }
        } else if (removeFolder(entry.filePath(), "the folder from before a send whose record was written")) {
            ++recovered;
        }
    }
    // A new post's folder is made before its files are copied: empty, with no record, it is the
    // trace of a send cut off before its swap.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (QUuid::fromString(entry.fileName()).isNull() || QFileInfo::exists(articles.filePath(entry.fileName() + u".json"_s)))
            continue;
        if (QDir(entry.filePath()).isEmpty() && removeFolder(entry.filePath(), "the empty folder of a new post that was not sent"))
            ++recovered;
    }
    return recovered;
}

} // namespace Vorlet::Publish
