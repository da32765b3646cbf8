#pragma once

#include <model/myvorletmodel.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Publish {

// Today's traffic of a site, as the analytics service counts it.
using Metrics = Model::Metrics;

// Whether a site's figures are fetched: only while the user has analytics switched on, and
// with a domain and a key.
bool shouldFetchTrafficMetrics(std::optional<bool> analyticsEnabled,
                               const std::optional<QString> &domain,
                               const std::optional<QString> &apiKey);

// The aggregate request for today, always over https to the host `server`. Empty when
// `server` is no plain host name, the empty text among them: a site without a server setting
// asks the default host (the caller's choice), one whose server was cleared asks nobody.
QUrl trafficMetricsUrl(const QString &domain, const QString &server);

// Tests only: sends every request to this plain-http loopback origin instead (an empty URL,
// or anything that is not loopback, restores https to the site's server).
void setTrafficMetricsOriginForTesting(const QUrl &origin);

// Fetches today's figures; nothing when the request fails, the reply is not JSON (both with a
// debug line naming the site) or the reply lacks either figure.
QCoro::Task<std::optional<Metrics>> fetchTrafficMetrics(QString siteName, QString domain,
                                                        QString apiKey, QString server);

} // namespace Vorlet::Publish
