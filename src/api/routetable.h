#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Api {

// The fixed routes of the local API, matched segment by segment against the decoded path
// (the query is not part of it); a ":name" segment matches any one non-empty segment.
class RouteTable final
{
public:
    enum class Route { Id, Info, Ping, Sites, Site, SitePublish, Articles, Article };

    struct Match
    {
        Route route;
        QHash<QString, QString> params; // ":a", ":b"
    };

    static std::optional<Match> match(const QString &path);
    static QString pattern(Route route);
};

} // namespace Vorlet::Api
