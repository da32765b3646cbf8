/*
 * Finds a method by its exact name in a fixed table and returns a copy, or nothing for other
 * names.
 */
#include "protocolmethod.h"

namespace Vorlet::WalletConnect {

std::optional<ProtocolMethod> ProtocolMethod::find(const QString &name)
{
    // A constant added to Methods is found only once it is listed here too.
    static constexpr ProtocolMethod all[] = {
        Methods::PairingDelete, Methods::PairingPing,    Methods::SessionPropose,
        Methods::SessionSettle, Methods::SessionUpdate,  Methods::SessionExtend,
        Methods::SessionRequest, Methods::SessionEvent,  Methods::SessionDelete,
        Methods::SessionPing,   Methods::AuthRequest,
    };
    for (const ProtocolMethod &method : all) {
        if (name == QLatin1StringView(method.name))
            return method;
    }
    return std::nullopt;
}

} // namespace Vorlet::WalletConnect
