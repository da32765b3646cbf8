/*
 * Answers requests for the sites' public files from a set of paths gathered beforehand. update
 * walks the folders into a fresh table and swaps it in under the exclusive lock; serve looks a
 * request up under the shared lock, copies out what it needs and touches the disk only after
 * unlocking. servePublicPath then checks the real location and replies with a listing or a file.
 * Until the first update no path is known, and an item created after a walk is served only once
 * update runs again.
 */
#include "publicroutes.h"

#include "contenttypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

static const QString routePrefix = u"/v0/vorlets/my/"_s;

QString PublicRoutes::basePath(const QString &siteId)
{
    return routePrefix + siteId + u"/public"_s;
}

void PublicRoutes::update(const QList<Site> &sites)
{
    // Built aside without the lock, so requests go on using the old set during the slow disk walk.
    QHash<QString, Walked> walked;
    for (const Site &site : sites) {
        Walked &entry = walked[site.id];
        entry.folder = site.folder;
        const QDir root(site.folder);
        // Folders are recorded too, which lets serve reach listings below the root. A link to a
        // folder is recorded but not descended into, as FollowSymlinks is not set.
        QDirIterator it(site.folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entry.paths.insert(root.relativeFilePath(it.next()));
    }
    std::unique_lock lock(m_mutex);
    m_sites = std::move(walked);
}

std::optional<ApiReply> PublicRoutes::serve(const ApiRequest &request) const
{
    const QString &path = request.path;
    if (!path.startsWith(routePrefix))
        return std::nullopt;
    const qsizetype idEnd = path.indexOf(u'/', routePrefix.size());
    if (idEnd < 0 || QStringView(path).mid(idEnd).startsWith(u"/public"_s) == false)
        return std::nullopt;
    // "/public/a/b.png" leaves "/a/b.png", while "/publicity" leaves "ity" and is refused next.
    const QString rest = path.mid(idEnd + 7); // after "/public"
    if (!rest.isEmpty() && !rest.startsWith(u'/'))
        return std::nullopt;
    const QString id = path.mid(routePrefix.size(), idEnd - routePrefix.size());

    QString folder;
    QString file;
    {
        std::shared_lock lock(m_mutex);
        const auto site = m_sites.constFind(id);
        if (site == m_sites.constEnd())
            return std::nullopt;
        // An empty rest means the folder itself and needs no lookup. A lone "/" gives an empty
        // key, which the walk does not record, so it finds nothing.
        const QString relative = rest.mid(1);
        if (!rest.isEmpty() && !site->paths.contains(relative))
            return std::nullopt;
        folder = site->folder;
        file = relative.isEmpty() ? folder : folder + u'/' + relative;
    }
    // Tested only once the path is known, so another method on an unknown path still yields
    // nothing, not an error.
    if (request.method != u"GET"_s)
        return apiErrorResponse(QString());
    return servePublicPath(file, path, folder);
}

static QString escapeHtml(const QString &text)
{
    // toHtmlEscaped leaves the single quote alone. It is replaced afterwards, so the ampersand of
    // its entity is not escaped again.
    return text.toHtmlEscaped().replace(u'\'', u"&#39;"_s);
}

static ApiReply listing(const QString &folder, const QString &requestPath)
{
    // Every entry the folder read gives, "." and ".." included, sorted by lower-cased name.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    QString base;
    // Segments are encoded one by one so the slashes between them survive: "/a b/c" becomes
    // "/a%20b/c".
    for (const QString &segment : requestPath.split(u'/', Qt::SkipEmptyParts))
        base += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QString html = u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>"_s + escapeHtml(requestPath)
                   + u"</title></head><body><table>\n"_s;
    for (const QString &name : names) {
        const QString href = base + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name));
        html += u"<tr><td><a href=\""_s + escapeHtml(href) + u"\">"_s + escapeHtml(name) + u"</a></td></tr>\n"_s;
    }
    html += u"</table></body></html>\n"_s;
    ApiReply reply{200, "text/html", html.toUtf8(), {}, 0, {}};
    reply.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return reply;
}

ApiReply PublicRoutes::servePublicPath(const QString &path, const QString &requestPath, const QString &siteFolder)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath(); // links followed; empty when missing
    if (real.isEmpty())
        return notFoundReply();
    const QString root = QFileInfo(siteFolder).canonicalFilePath();
    // The added slash keeps a sibling out: "/s/ab" begins with "/s/a" but not with "/s/a/".
    if (root.isEmpty() || (real != root && !real.startsWith(root + u'/')))
        return notFoundReply(); // a link that leads out of the site's folder
    if (info.isDir()) {
        if (!info.isReadable() || !info.isExecutable())
            return apiErrorResponse(QFile::tr("Permission denied"));
        return listing(real, requestPath);
    }
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly))
        return apiErrorResponse(file.errorString());
    // The type follows the requested name, not the name of a link's target.
    ApiReply reply{200, contentTypeForFileName(info.fileName()), {}, real, file.size(), {}};
    reply.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return reply;
}

} // namespace Vorlet::Api
