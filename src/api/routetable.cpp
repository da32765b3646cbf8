/*
 * Turns a request path into a route and its parameters by comparing it with a fixed table of
 * patterns, and gives a route's pattern back. No path fits two patterns, so the table's order does
 * not affect the result.
 */
#include "routetable.h"

#include <QStringList>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

using Route = RouteTable::Route;

static const std::array<std::pair<Route, QString>, 8> &routes()
{
    static const std::array<std::pair<Route, QString>, 8> table{{
        {Route::Id, u"/v0/id"_s},
        {Route::Info, u"/v0/info"_s},
        {Route::Ping, u"/v0/ping"_s},
        {Route::Sites, u"/v0/vorlets/my"_s},
        {Route::Site, u"/v0/vorlets/my/:a"_s},
        {Route::SitePublish, u"/v0/vorlets/my/:a/publish"_s},
        {Route::Articles, u"/v0/vorlets/my/:a/articles"_s},
        {Route::Article, u"/v0/vorlets/my/:a/articles/:b"_s},
    }};
    return table;
}

QString RouteTable::pattern(Route route)
{
    for (const auto &[r, pattern] : routes()) {
        if (r == route)
            return pattern;
    }
    return {};
}

std::optional<RouteTable::Match> RouteTable::match(const QString &path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    // A trailing slash leaves an empty last segment: "/v0/id/" gives three segments against the
    // pattern's two and does not match.
    const QStringList segments = path.mid(1).split(u'/');
    for (const auto &[route, pattern] : routes()) {
        const QStringList parts = pattern.mid(1).split(u'/');
        if (parts.size() != segments.size())
            continue;
        Match found{route, {}};
        bool matches = true;
        for (qsizetype i = 0; i < parts.size() && matches; ++i) {
            // The comma expression stores a non-empty segment and yields true; an empty one fails
            // before the insert. Keys keep their colon, as in ":a".
            if (parts[i].startsWith(u':'))
                matches = !segments[i].isEmpty() && (found.params.insert(parts[i], segments[i]), true);
            else
                matches = parts[i] == segments[i];
        }
        if (matches)
            return found;
    }
    return std::nullopt;
}

} // namespace Vorlet::Api
