/*
 * Asks the analytics server for a site's visitors and page views of the day and reads the two
 * numbers from the JSON reply. The server setting is checked before a URL is built, and no request
 * goes out unless it is a plain host name. Failures end as an empty optional, and the reply is
 * judged by its body, not by its HTTP status. An origin set by tests replaces scheme, host and
 * port for the whole process, while path and query stay the same.
 */
#include "trafficmetrics.h"

#include "debugline.h"
#include "httpexchange.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static constexpr int requestTimeoutMs = 60'000;

bool shouldFetchTrafficMetrics(std::optional<bool> analyticsEnabled,
                               const std::optional<QString> &domain,
                               const std::optional<QString> &apiKey)
{
    // An unset switch counts as off, and a domain or key that is set but empty counts as missing.
    return analyticsEnabled.value_or(false) && domain && !domain->isEmpty() && apiKey
           && !apiKey->isEmpty();
}

static QUrl &testOrigin()
{
    static QUrl origin;
    return origin;
}

void setTrafficMetricsOriginForTesting(const QUrl &origin)
{
    // QHostAddress parses numeric addresses and resolves no names, so the host name "localhost" is
    // not accepted and clears the origin.
    const bool loopback = origin.scheme() == u"http"_s && QHostAddress(origin.host()).isLoopback();
    testOrigin() = loopback ? origin : QUrl();
}

QUrl trafficMetricsUrl(const QString &domain, const QString &server)
{
    // Only a host name (with a port at most): a scheme, path or user in the setting gives no
    // request rather than one somewhere else, and neither does a server the user cleared.
    static const QRegularExpression plainHost(u"\\A[A-Za-z0-9.-]+(:[0-9]{1,5})?\\z"_s);
    // Runs before the test origin is looked at, so a bad server setting is refused in tests too.
    // "stats.example:8443" passes, "stats.example/path" does not.
    if (!plainHost.match(server).hasMatch())
        return {};
    QUrl url = testOrigin();
    if (url.isEmpty()) {
        // The pattern allows any five digits as a port, so 99999 gets this far; QUrl takes no port
        // above 65535, which makes the URL invalid.
        url = QUrl(u"https://"_s + server, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return {};
    }
    url.setPath(u"/api/v1/stats/aggregate"_s);
    QUrlQuery query;
    // The value as percent-encoded text, so "&", "=", "#" or "+" in it stay inside it.
    query.addQueryItem(u"site_id"_s, percentEncoded(domain));
    query.addQueryItem(u"period"_s, u"day"_s);
    query.addQueryItem(u"metrics"_s, u"visitors,pageviews"_s);
    url.setQuery(query);
    return url;
}

QCoro::Task<std::optional<Metrics>> fetchTrafficMetrics(QString siteName, QString domain,
                                                        QString apiKey, QString server)
{
    // A server the user cleared asks for no figures at all: nothing is sent, nothing printed.
    if (server.isEmpty())
        co_return std::nullopt;
    const QUrl url = trafficMetricsUrl(domain, server);
    if (url.isEmpty()) {
        printDebugLine(u"Plausible: error occurred when fetching analytics for "_s + siteName
                       + u" invalid server address"_s);
        co_return std::nullopt;
    }
    const QNetworkRequest request = bearerJsonRequest(url, apiKey);
    const HttpExchange reply = co_await exchange(request, "GET"_ba, QByteArray(), requestTimeoutMs);
    if (!reply.answered) {
        printDebugLine(u"Plausible: error occurred when fetching analytics for "_s + siteName + u' '
                       + reply.errorString);
        co_return std::nullopt;
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parsed);
    // Tests for a syntax error only: valid JSON of another shape passes here and ends below
    // without a debug line.
    if (parsed.error != QJsonParseError::NoError) {
        printDebugLine(u"Plausible: error occurred when fetching analytics for "_s + siteName + u" \""_s
                       + parsed.errorString() + u'"');
        co_return std::nullopt;
    }
    // A missing or mistyped step gives an empty object or an undefined value, so the chain needs
    // no checks in between and the type test below decides.
    const QJsonObject results = document.object().value(u"results"_s).toObject();
    const QJsonValue visitors = results.value(u"visitors"_s).toObject().value(u"value"_s);
    const QJsonValue pageviews = results.value(u"pageviews"_s).toObject().value(u"value"_s);
    // Both figures are needed: a reply with visitors 5 and no page views gives nothing. Zero is a
    // number, so a day without traffic gives 0 and 0.
    if (!visitors.isDouble() || !pageviews.isDouble())
        co_return std::nullopt;
    co_return Metrics{qint64(visitors.toDouble()), qint64(pageviews.toDouble())};
}

} // namespace Vorlet::Publish
