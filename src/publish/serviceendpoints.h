#pragma once

#include <QUrl>

class QSettings;

namespace Vorlet::Publish {

// The origins of the outside services that publishing talks to. Each is a setting with a
// built-in default, so a test (or a user behind a relay) can point them elsewhere.
struct ServiceEndpoints
{
    QUrl nodeward;
    QUrl filebase;
    friend bool operator==(const ServiceEndpoints &, const ServiceEndpoints &) = default;
};

inline constexpr char16_t nodewardEndpointKey[] = u"VorletSettingsNodewardEndpointKey";
inline constexpr char16_t filebaseEndpointKey[] = u"VorletSettingsFilebaseEndpointKey";

ServiceEndpoints defaultServiceEndpoints();
// Reads the endpoints from `settings`; a missing or malformed value gives the default.
ServiceEndpoints loadServiceEndpoints(const QSettings &settings);
void saveServiceEndpoints(QSettings &settings, const ServiceEndpoints &endpoints);
// The endpoints of the application's own settings.
ServiceEndpoints currentServiceEndpoints();

} // namespace Vorlet::Publish
