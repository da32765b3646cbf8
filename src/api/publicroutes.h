#pragma once

#include "apireply.h"
#include "apirequest.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <shared_mutex>

namespace Vorlet::Api {

// The public files of the own sites under "/v0/vorlets/my/<SITE ID>/public": each site's public
// folder is walked when the routes are registered, and a request is served only when its path
// is one of the walked paths (never by joining the request path onto a folder), and only while
// the file's real location stays inside the site's folder. Safe to call from any thread.
class PublicRoutes final
{
    Q_DISABLE_COPY_MOVE(PublicRoutes)
public:
    struct Site
    {
        QString id;     // upper-case UUID text, as in the route
        QString folder; // the site's public folder
    };

    PublicRoutes() = default;

    // Walks every site's folder at all depths (hidden items too) and replaces the route set.
    void update(const QList<Site> &sites);
    // The reply for a public path, or nothing when the path is not under any site's base route.
    std::optional<ApiReply> serve(const ApiRequest &request) const;

    // A file (streamed), a listing of a folder, 404 for a missing item, 400 for an unreadable
    // one. `requestPath` is the decoded path the listing's links are made from.
    static ApiReply servePublicPath(const QString &path, const QString &requestPath, const QString &siteFolder);
    static QString basePath(const QString &siteId);

private:
    struct Walked
    {
        QString folder;
        QSet<QString> paths; // relative to the folder, "/" between levels
    };
    mutable std::shared_mutex m_mutex;
    QHash<QString, Walked> m_sites; // by site id
};

} // namespace Vorlet::Api
