/*
 * Gives the follow code plain functions over the ENS, node gateway and .bit resolvers, and
 * translates their results into this program's types where needed.
 */
#include "followresolvers.h"

#include "dotbitkit.h"
#include "goipfsgateway.h"

#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>
#include <platform/vorleterror.h>

#include <memory>

namespace Vorlet::Names::FollowResolvers {

static Namewell::Namewell ensConfiguration(std::shared_ptr<const Namewell::EthereumAPI> endpoint)
{
    return Namewell::Namewell(std::move(endpoint), std::make_shared<const Namewell::OpenSea>(),
                              std::make_shared<const GoIPFSGateway>());
}

QList<Namewell::Namewell> ensFollowConfigurations()
{
    // Built anew on each call with the alternate endpoint first; the two entries differ only in
    // their endpoint.
    return QList<Namewell::Namewell>{ensConfiguration(Namewell::EthereumAPI::alternateEndpoint()),
                                     ensConfiguration(Namewell::EthereumAPI::defaultEndpoint())};
}

QCoro::Task<Result<std::optional<QString>>> resolveContentCID(QString url)
{
    const Namewell::NameResult<std::optional<QString>> cid = co_await GoIPFSGateway::resolveCID(url);
    // Two outcomes carry no CID: a failure becomes a node error with the gateway's detail, while a
    // success holding an empty optional passes through as success.
    if (!cid)
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node, cid.error().detail, cid.error().detail);
    co_return *cid;
}

QCoro::Task<std::optional<DWebRecord>> resolveDotBit(QString name)
{
    return DotBitKit::shared().resolve(std::move(name));
}

} // namespace Vorlet::Names::FollowResolvers
