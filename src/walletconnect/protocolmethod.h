/*
 * Ties the name of each protocol method to the numbers its messages are published with. Senders
 * pass one of the constants along, while a name from an incoming request is turned back into its
 * entry with find().
 */
#pragma once

#include <QString>

#include <optional>

namespace Vorlet::WalletConnect {

// A client-to-client method with the relay tags and lifetimes its request and its response
// are published with.
struct ProtocolMethod
{
    const char *name;
    // In the entries below the response tag is the request tag plus one, as in 1108 and 1109.
    int requestTag;
    int responseTag;
    // Used for the request and the response alike.
    int ttlSeconds;

    static std::optional<ProtocolMethod> find(const QString &name);
};

namespace Methods {
inline constexpr ProtocolMethod PairingDelete{"wc_pairingDelete", 1000, 1001, 86400};
inline constexpr ProtocolMethod PairingPing{"wc_pairingPing", 1002, 1003, 30};
inline constexpr ProtocolMethod SessionPropose{"wc_sessionPropose", 1100, 1101, 300};
inline constexpr ProtocolMethod SessionSettle{"wc_sessionSettle", 1102, 1103, 300};
inline constexpr ProtocolMethod SessionUpdate{"wc_sessionUpdate", 1104, 1105, 86400};
inline constexpr ProtocolMethod SessionExtend{"wc_sessionExtend", 1106, 1107, 86400};
inline constexpr ProtocolMethod SessionRequest{"wc_sessionRequest", 1108, 1109, 300};
inline constexpr ProtocolMethod SessionEvent{"wc_sessionEvent", 1110, 1111, 300};
inline constexpr ProtocolMethod SessionDelete{"wc_sessionDelete", 1112, 1113, 86400};
inline constexpr ProtocolMethod SessionPing{"wc_sessionPing", 1114, 1115, 30};
inline constexpr ProtocolMethod AuthRequest{"wc_authRequest", 3000, 3001, 86400};
} // namespace Methods

} // namespace Vorlet::WalletConnect
