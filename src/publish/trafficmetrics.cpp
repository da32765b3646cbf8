#include "trafficmetrics.h"

#include "debugline.h"
#include "httpexchange.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static constexpr int requestTimeoutMs = 60'000;

bool shouldFetchTrafficMetrics(std::optional<bool> analyticsEnabled,
                               const std::optional<QString> &domain,
                               const std::optional<QString> &apiKey)
{
    return analyticsEnabled.value_or(false) && domain && !domain->isEmpty() && apiKey
           && !apiKey->isEmpty();
}

QUrl trafficMetricsUrl(const QString &domain, const QString &server)
{
    const QString host = server.isEmpty() ? QString::fromUtf16(defaultAnalyticsServer) : server;
    const QUrl origin = host.contains(u"://"_s) ? userServiceUrl(host)
                                                 : QUrl(u"https://"_s + host, QUrl::StrictMode);
    if (!origin.isValid() || origin.host().isEmpty())
        return {};
    return serviceUrl(origin, u"/api/v1/stats/aggregate"_s,
                      u"site_id="_s + percentEncoded(domain) + u"&period=day&metrics=visitors,pageviews"_s);
}

QCoro::Task<std::optional<Metrics>> fetchTrafficMetrics(QString siteName, QString domain,
                                                        QString apiKey, QString server)
{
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
    const QJsonObject results = QJsonDocument::fromJson(reply.body).object().value(u"results"_s).toObject();
    const QJsonValue visitors = results.value(u"visitors"_s).toObject().value(u"value"_s);
    const QJsonValue pageviews = results.value(u"pageviews"_s).toObject().value(u"value"_s);
    if (!visitors.isDouble() || !pageviews.isDouble())
        co_return std::nullopt;
    co_return Metrics{qint64(visitors.toDouble()), qint64(pageviews.toDouble())};
}

} // namespace Vorlet::Publish
