#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

namespace Vorlet::Model {

// The public IPFS gateways whose hosts a site's and an article's web links use. Raw values
// "limo", "sucks", "tindrel", "dweblink" are what the settings and JSON hold.
enum class IPFSGateway {
    Limo,
    Sucks,
    Tindrel,
    Dweblink,
};

namespace IPFSGateways {

inline constexpr char preferredGatewayKey[] = "VorletSettingsPreferredIPFSPublicGatewayKey";
inline constexpr char publicGatewayIndexKey[] = "VorletSettingsPublicGatewayIndexKey";

// The gateway domains; each one is a setting of its own with a built-in default, so a gateway
// that moves can be followed without a new build.
inline constexpr char limoDomainKey[] = "VorletSettingsGatewayDomainLimo";
inline constexpr char sucksDomainKey[] = "VorletSettingsGatewayDomainSucks";
inline constexpr char tindrelDomainKey[] = "VorletSettingsGatewayDomainTindrel";
inline constexpr char dweblinkDomainKey[] = "VorletSettingsGatewayDomainDweblink";
inline constexpr char bitDomainKey[] = "VorletSettingsGatewayDomainBit";
inline constexpr char publicGatewaysKey[] = "VorletSettingsPublicGateways";
// Where the prewarm after a publish sends its requests: an https origin, or http on loopback
// (a gateway of one's own). Unset, each request goes to its public address's own host.
inline constexpr char prewarmGatewayKey[] = "VorletSettingsPrewarmGatewayAddress";

QList<IPFSGateway> allCases();
QString rawValue(IPFSGateway gateway);
// Exact, case-sensitive match of a raw value.
std::optional<IPFSGateway> fromRawValue(const QString &raw);
QString displayName(IPFSGateway gateway);

// True when the program was started under the name "Tindrel" (or runs from a file of that
// name); decided once per process.
bool isTindrelEdition();
// The name the user knows this edition by: "Tindrel" or "Vorlet".
QString editionName();
// Sucks in the "Tindrel" edition, Limo otherwise.
IPFSGateway defaultGateway();
// The stored preference, or defaultGateway() when it is absent or not a raw value.
IPFSGateway preferredGateway();

// D(gateway): the domain under which the gateway serves names.
QString domain(IPFSGateway gateway);
// The gateway domain of ".bit" names.
QString bitDomain();

// The host under which the gateway serves an ENS name ("alice.eth"): Limo and Sucks put the
// name without ".eth" before their domain, Tindrel likewise before its own, Dweblink turns every
// "." into "-" and adds ".ipns." and its domain.
QString ensHost(const QString &ensName, IPFSGateway gateway);
// The host under which the gateway serves an IPNS name: Limo on its second host ".ipfs2.",
// Sucks and Tindrel as a subdomain, Dweblink as "<name>.ipns.<domain>".
QString ipnsHost(const QString &ipnsName, IPFSGateway gateway);
// A ".bit" name without its ending, before the .bit gateway domain.
QString bitHost(const QString &bitName);

// Four https base URLs (no trailing slash); the second is on the Dweblink host.
QStringList publicGateways();
// The entry chosen by the index setting; an index outside the list selects the first.
QString selectedPublicGateway();
// The prewarm's gateway address as stored, trimmed; empty when unset.
QString prewarmGatewayAddress();

} // namespace IPFSGateways
} // namespace Vorlet::Model
