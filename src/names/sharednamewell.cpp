/*
 * Builds the resolver as a function-local static, so the first call constructs it, simultaneous
 * first calls wait for that, and later ones share it.
 */
#include "sharednamewell.h"

#include "goipfsgateway.h"

#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>

namespace Vorlet::Names {

const Namewell::Namewell &sharedNamewell()
{
    static const Namewell::Namewell shared(Namewell::EthereumAPI::defaultEndpoint(),
                                           std::make_shared<const Namewell::OpenSea>(),
                                           std::make_shared<const GoIPFSGateway>());
    return shared;
}

} // namespace Vorlet::Names
