#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::App {

// A content identifier or IPNS name as it may stand in a host name: lower-case letters and
// digits only, 1 to 63 of them (one DNS label). Site records come from bundles too, so a name
// like "evil.example/#" must never become part of an address.
bool isGatewayLabel(const QString &identifier);

// "https://<identifier>.<host>/", or nothing when the identifier fails the check above.
std::optional<QUrl> subdomainGatewayURL(const QString &identifier, const QString &host);

} // namespace Vorlet::App
