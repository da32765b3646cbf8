#include "leftovers.h"

#include <model/checkednames.h>
#include <model/jsoncoder.h>
#include <platform/foldertree.h>
#include <platform/poolmap.h>
#include <render/debugline.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <mutex>
#include <optional>

#include <cerrno>
#include <dirent.h>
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
        return bool(FolderTree::remove(path)); // links inside are removed, not followed; no mount is crossed
    return ::unlink(name.constData()) == 0;
}

enum class Kind { File, Folder, Link, Other };

struct Entry
{
    QString name;
    Kind kind = Kind::Other;
};

// The entries of a folder as its listing gives them, without a look at each (a site's folder
// holds one per post); an entry the listing does not type is looked at without following it.
static QList<Entry> entriesOf(const QString &folder)
{
    QList<Entry> entries;
    const QByteArray path = QFile::encodeName(folder);
    DIR *listing = ::opendir(path.constData());
    if (!listing)
        return entries;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(QByteArray(path + '/' + name).constData(), &info) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        const Kind kind = type == DT_REG ? Kind::File : type == DT_DIR ? Kind::Folder : type == DT_LNK ? Kind::Link : Kind::Other;
        entries.append({QFile::decodeName(name), kind});
    }
    ::closedir(listing);
    return entries;
}

// Removes the file at `path` when it is a temporary of an ended process.
static bool removeEndedTemporary(const QString &path, const QString &name)
{
    const std::optional<qint64> owner = temporaryFileOwner(name);
    if (!owner || processRuns(*owner))
        return false;
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return false;
    debugLine(u"Removed the leftover "_s + path);
    return true;
}

int removeTemporaries(const QString &folder, bool deep)
{
    int removed = 0;
    for (const Entry &entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry.name;
        if (entry.kind == Kind::Folder) {
            if (deep)
                removed += removeTemporaries(path, true);
        } else if (entry.kind == Kind::File && removeEndedTemporary(path, entry.name)) {
            ++removed;
        }
    }
    return removed;
}

// The whole tree under `folder`: its own files here, each of its sub-folders on the shared pool,
// since a site's public folder holds a folder for every post.
static int removeTemporariesBelow(const QString &folder)
{
    int removed = 0;
    QStringList folders;
    for (const Entry &entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry.name;
        if (entry.kind == Kind::Folder)
            folders.append(path);
        else if (entry.kind == Kind::File && removeEndedTemporary(path, entry.name))
            ++removed;
    }
    for (const int count : PoolWork::blockingMapped(folders, [](const QString &path) { return removeTemporaries(path, true); }))
        removed += count;
    return removed;
}

bool firstSweepOf(const QString &folder)
{
    static std::mutex mutex;
    static QSet<QString> swept;
    const std::lock_guard lock(mutex);
    if (swept.contains(folder))
        return false;
    swept.insert(folder);
    return true;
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

// When this process started, as the file times count: taken as the program's objects are made,
// before anything of it writes a file.
static const std::chrono::system_clock::time_point processStart = std::chrono::system_clock::now();

// A post's folder that an ended process left: named by a post id as the site names its posts'
// folders, not listed, without a record, and unchanged since before this process began. A
// link in its place is not a folder of ours: it stays.
static bool leftPostFolder(const QString &path, const QString &name, const QSet<QUuid> &articles,
                           const QString &recordFolder)
{
    const QUuid id = QUuid::fromString(name);
    if (id.isNull() || name != Model::JSONCoder::encodeUuid(id) || articles.contains(id) || recordFolder.isEmpty())
        return false;
    if (QFileInfo::exists(recordFolder + u'/' + name + u".json"_s))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed < processStart;
}

// What the last complete sweep of a public folder left there (the site-level pages and slug
// copies its render wrote), and the pages renders that did not complete wrote since.
struct SweptFolder
{
    QSet<QString> pages;
    QSet<QString> slugFolders;
};
static std::mutex sweptMutex;
static QHash<QString, SweptFolder> sweptFolders;

void noteUnsweptPages(const QString &publicFolder, const QSet<QString> &pages)
{
    const std::lock_guard lock(sweptMutex);
    if (const auto it = sweptFolders.find(publicFolder); it != sweptFolders.end())
        it->pages.unite(pages);
}

// Removes `name` of the public folder when it is a page (a file or a link, not a folder).
static bool removeStalePage(const QString &publicFolder, const QString &name)
{
    if (!name.endsWith(u".html"_s) && name != u"podcast.xml"_s)
        return false;
    const QString path = publicFolder + u'/' + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode) || !removeEntry(path))
        return false;
    debugLine(u"Removed "_s + path + u", which the site no longer has"_s);
    return true;
}

// The copy of one of `articles` under the slug `name` it no longer has.
static bool removeStaleSlugCopy(const QString &publicFolder, const QString &name, const QSet<QUuid> &articles)
{
    const QString path = publicFolder + u'/' + name;
    struct stat info {};
    if (!Model::isValidSlug(name) || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || !articles.contains(slugCopyOf(path)) || !removeEntry(path))
        return false;
    debugLine(u"Removed "_s + path + u", which the site no longer has"_s);
    return true;
}

int sweepPublicFolder(const QString &publicFolder, const QSet<QString> &pages, const QSet<QString> &slugFolders,
                      const QSet<QUuid> &articles, const QString &recordFolder)
{
    int removed = 0;
    std::optional<SweptFolder> last;
    {
        const std::lock_guard lock(sweptMutex);
        if (const auto it = sweptFolders.constFind(publicFolder); it != sweptFolders.cend())
            last = *it;
        sweptFolders.insert(publicFolder, {pages, slugFolders});
    }
    // Once the folder was looked through in this process, whatever is stale in it is what an
    // earlier render of this process left and this one did not write again: a look at those
    // names, not a listing of a folder that holds one entry a post.
    if (last) {
        for (const QString &name : std::as_const(last->pages)) {
            if (!pages.contains(name) && removeStalePage(publicFolder, name))
                ++removed;
        }
        for (const QString &name : std::as_const(last->slugFolders)) {
            if (!slugFolders.contains(name) && removeStaleSlugCopy(publicFolder, name, articles))
                ++removed;
        }
        return removed;
    }
    for (const Entry &entry : entriesOf(publicFolder)) {
        const QString &name = entry.name;
        const QString path = publicFolder + u'/' + name;
        bool stale = false;
        if (entry.kind == Kind::Folder) {
            // The copy of a post under a slug it no longer has, or the folder of a post that a
            // send or an import cut off by the end of its process made before the site listed it.
            stale = (Model::isValidSlug(name) && !slugFolders.contains(name) && articles.contains(slugCopyOf(path)))
                    || leftPostFolder(path, name, articles, recordFolder);
        } else if (name.endsWith(u".html"_s) || name == u"podcast.xml"_s) {
            stale = !pages.contains(name);
        }
        if (stale && removeEntry(path)) {
            debugLine(u"Removed "_s + path + u", which the site no longer has"_s);
            ++removed;
        }
    }
    // Only an ended process leaves temporaries: the first sweep of the folder in this process
    // finds them all, and every later build leaves none of its own.
    if (firstSweepOf(publicFolder))
        removed += removeTemporariesBelow(publicFolder);
    return removed;
}

} // namespace Vorlet::Render::Leftovers
