#pragma once

#include <QtGlobal>

#include <optional>

namespace Vorlet::Following {

// How a followed site is known; stored as its number.
enum class VorletType {
    Vorlet = 0,  // an IPNS site key
    Ens = 1,     // an ENS name (".eth")
    Dnslink = 2, // a DNSLink domain
    Dns = 3,     // a web address with a feed
    Dotbit = 4,  // a .bit name
};

inline std::optional<VorletType> vorletTypeFromRaw(qint64 raw)
{
    if (raw >= 0 && raw <= 4)
        return VorletType(raw);
    return std::nullopt;
}

constexpr int rawValue(VorletType type)
{
    return int(type);
}

} // namespace Vorlet::Following
