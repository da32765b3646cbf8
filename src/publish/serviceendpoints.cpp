/*
 * Reads and writes the service origins in the settings, replacing unusable values with the
 * built-in defaults.
 */
#include "serviceendpoints.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

ServiceEndpoints defaultServiceEndpoints()
{
    return {QUrl(u"https://api.nodeward.io"_s), QUrl(u"https://api.filebase.io"_s)};
}

static QUrl endpointValue(const QSettings &settings, const QString &key, const QUrl &fallback)
{
    // A missing key gives an empty text and so an invalid URL. "relay:8080" parses with "relay" as
    // its scheme and no host; it falls back as well.
    const QUrl url(settings.value(key).toString(), QUrl::StrictMode);
    const bool usable = url.isValid() && !url.host().isEmpty()
                        && (url.scheme() == u"https"_s || url.scheme() == u"http"_s);
    return usable ? url : fallback;
}

ServiceEndpoints loadServiceEndpoints(const QSettings &settings)
{
    // Each endpoint is judged on its own, so one bad value does not reset the other.
    const ServiceEndpoints defaults = defaultServiceEndpoints();
    return {endpointValue(settings, QString::fromUtf16(nodewardEndpointKey), defaults.nodeward),
            endpointValue(settings, QString::fromUtf16(filebaseEndpointKey), defaults.filebase)};
}

void saveServiceEndpoints(QSettings &settings, const ServiceEndpoints &endpoints)
{
    settings.setValue(QString::fromUtf16(nodewardEndpointKey), endpoints.nodeward.toString());
    settings.setValue(QString::fromUtf16(filebaseEndpointKey), endpoints.filebase.toString());
}

ServiceEndpoints currentServiceEndpoints()
{
    // Read anew on each call, so a changed setting applies to the next request that asks for it.
    const QSettings settings;
    return loadServiceEndpoints(settings);
}

} // namespace Vorlet::Publish
