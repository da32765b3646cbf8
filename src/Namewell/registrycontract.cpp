/*
 * Asks the ENS registry which resolver contract serves a namehash, through the call machinery of
 * BaseContract. The constructor registers the one method under the key that resolver() later
 * passes to call(), so both strings must change together.
 */
#include "registrycontract.h"

#include "abi.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

RegistryContract::RegistryContract(JSONRPCClient client, Address address)
    : BaseContract(std::move(address), std::move(client), {{u"resolver"_s, u"0178b8bf"_s}})
{}

Address RegistryContract::mainnetAddress()
{
    static const Address address = *Address::fromString(u"0x00000000000C2E074eC69A0dFb2997BA6C7d2e1e"_s);
    return address;
}

// Takes the hash by value so that the coroutine owns its copy while suspended.
QCoro::Task<NameResult<std::optional<Address>>> RegistryContract::resolver(QByteArray namehash) const
{
    const NameResult<QString> reply = co_await call(u"resolver"_s, Abi::encodeBytes32(namehash));
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeAddress(*reply);
}

} // namespace Vorlet::Namewell
