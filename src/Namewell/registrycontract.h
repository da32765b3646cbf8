#pragma once

#include "basecontract.h"

#include <optional>

namespace Vorlet::Namewell {

// The ENS registry: which resolver contract serves a name.
class RegistryContract final : public BaseContract
{
public:
    RegistryContract(JSONRPCClient client, Address address);
    // The fixed mainnet registry.
    static Address mainnetAddress();
    QCoro::Task<NameResult<std::optional<Address>>> resolver(QByteArray namehash) const;
};

} // namespace Vorlet::Namewell
