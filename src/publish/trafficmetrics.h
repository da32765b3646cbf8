#pragma once

#include <model/myvorletmodel.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Publish {

// Today's traffic of a site, as the analytics service counts it.
using Metrics = Model::Metrics;

// The analytics service's API host when the site names none.
inline constexpr char16_t defaultAnalyticsServer[] = u"plausible.io";

// Whether a site's figures are fetched: only while the user has analytics switched on, and
// with a domain and a key.
bool shouldFetchTrafficMetrics(std::optional<bool> analyticsEnabled,
                               const std::optional<QString> &domain,
                               const std::optional<QString> &apiKey);

// The aggregate request for today on `server` (a host, or an origin such as a loopback test
// server); the default host when `server` is empty. Empty when no URL can be formed.
QUrl trafficMetricsUrl(const QString &domain, const QString &server);

// Fetches today's figures; nothing when the request fails (a debug line naming the site) or the
// reply lacks either figure.
QCoro::Task<std::optional<Metrics>> fetchTrafficMetrics(QString siteName, QString domain,
                                                        QString apiKey, QString server);

} // namespace Vorlet::Publish
