#include "followingservices.h"

#include "followingvorletmodel.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>
#include <names/dotbitkit.h>
#include <names/goipfsgateway.h>
#include <names/sharednamewell.h>
#include <store/vorletstore.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

static QCoro::Task<> pinOnNode(QString cid)
{
    co_await Ipfs::IPFSDaemon::shared().pin(cid);
}

static QCoro::Task<Result<std::optional<QString>>> contentCID(QString url)
{
    const Namewell::NameResult<std::optional<QString>> cid = co_await Names::GoIPFSGateway::resolveCID(url);
    if (!cid)
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node, cid.error().detail, cid.error().detail);
    co_return *cid;
}

static Namewell::Namewell ensConfiguration(std::shared_ptr<const Namewell::EthereumAPI> endpoint)
{
    return Namewell::Namewell(std::move(endpoint), std::make_shared<const Namewell::OpenSea>(),
                              std::make_shared<const Names::GoIPFSGateway>());
}

FollowingServices FollowingServices::defaults()
{
    FollowingServices services;
    services.gateway = [] { return Ipfs::IPFSState::shared().getGateway(); };
    services.resolve = [](QString name) { return Ipfs::IPFSDaemon::shared().resolve(std::move(name)); };
    services.pin = pinOnNode;
    services.ensFollowConfigurations = [] {
        return QList<Namewell::Namewell>{ensConfiguration(Namewell::EthereumAPI::alternateEndpoint()),
                                         ensConfiguration(Namewell::EthereumAPI::defaultEndpoint())};
    };
    services.ensRefreshConfiguration = [] { return Names::sharedNamewell(); };
    services.resolveContentCID = contentCID;
    services.dotBitResolve = [](QString name) { return Names::DotBitKit::shared().resolve(std::move(name)); };
    services.notify = [](DesktopNotification notification) {
        return DesktopNotifier::shared().send(std::move(notification));
    };
    services.followedSites = [] {
        QList<FollowingVorletModel *> sites;
        for (Store::FollowedVorlet *site : Store::VorletStore::shared().followingVorlets()) {
            if (auto *followed = qobject_cast<FollowingVorletModel *>(site))
                sites.append(followed);
        }
        return sites;
    };
    services.select = [](FollowingVorletModel *site) {
        Store::VorletStore::shared().setSelectedView(Store::VorletDetailViewType::followingVorlet(site));
    };
    return services;
}

FollowingServices &FollowingServices::current()
{
    static FollowingServices services = defaults();
    return services;
}

} // namespace Vorlet::Following
