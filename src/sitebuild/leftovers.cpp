#include "leftovers.h"

#include <model/checkednames.h>
#include <render/debugline.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorlet::Render::Leftovers {

using namespace Qt::StringLiterals;

std::optional<qint64> temporaryFileOwner(const QString &name)
{
    static const QRegularExpression pattern(u"^.+\\.tmp-([0-9]{1,10})-[0-9]{1,20}$"_s);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

bool processRuns(qint64 pid)
{
    if (pid == qint64(::getpid()))
        return true;
    if (pid <= 0 || pid > qint64(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The entry itself, never what a link points to.
static bool removeEntry(const QString &path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively(); // links inside are removed, not followed
    return ::unlink(name.constData()) == 0;
}

static QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int removeTemporaries(const QString &folder, bool deep)
{
    int removed = 0;
    for (const QFileInfo &entry : entriesOf(folder)) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (deep)
                removed += removeTemporaries(entry.filePath(), true);
            continue;
        }
        const std::optional<qint64> owner = temporaryFileOwner(entry.fileName());
        if (!owner || processRuns(*owner))
            continue;
        if (::unlink(QFile::encodeName(entry.filePath()).constData()) == 0) {
            debugLine(u"Removed the leftover "_s + entry.filePath());
            ++removed;
        }
    }
    return removed;
}

// The post a slug copy is of: the "id" of its "article.json".
static QUuid slugCopyOf(const QString &folder)
{
    QFile record(QDir(folder).filePath(u"article.json"_s));
    constexpr qint64 limit = 4 * 1024 * 1024;
    if (record.size() > limit || !record.open(QIODevice::ReadOnly))
        return QUuid();
    return QUuid::fromString(QJsonDocument::fromJson(record.read(limit)).object().value(u"id"_s).toString());
}

int sweepPublicFolder(const QString &publicFolder, const QSet<QString> &pages, const QSet<QString> &slugFolders,
                      const QSet<QUuid> &articles)
{
    int removed = 0;
    for (const QFileInfo &entry : entriesOf(publicFolder)) {
        const QString name = entry.fileName();
        bool stale = false;
        if (entry.isDir() && !entry.isSymLink()) {
            // The copy of a post under a slug it no longer has. The folders of posts are left
            // to their deletion: a post being imported has one before the site lists it.
            stale = Model::isValidSlug(name) && !slugFolders.contains(name)
                    && articles.contains(slugCopyOf(entry.filePath()));
        } else if (!entry.isDir() && (name.endsWith(u".html"_s) || name == u"podcast.xml"_s)) {
            stale = !pages.contains(name);
        }
        if (stale && removeEntry(entry.filePath())) {
            debugLine(u"Removed "_s + entry.filePath() + u", which the site no longer has"_s);
            ++removed;
        }
    }
    return removed + removeTemporaries(publicFolder, true);
}

} // namespace Vorlet::Render::Leftovers
