/*
 * Forwards requests to the node and site list of a store. gateway(), resolve() and pin() use the
 * store without a test, so it must exist when they are called; followedSites() and select() accept
 * one that is gone.
 */
#include "storefollowing.h"

#include "followingvorletmodel.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <store/storenode.h>
#include <store/vorletdetailviewtype.h>
#include <store/vorletstore.h>

namespace Vorlet::Following::StoreFollowing {

// A coroutine of its own, so that `cid` lives in its frame until the daemon is done.
static QCoro::Task<> pinOn(Ipfs::IPFSDaemon &daemon, QString cid)
{
    co_await daemon.pin(cid);
}

QString gateway(QPointer<Store::VorletStore> store)
{
    return Store::StoreNode::of(*store).getGateway();
}

QCoro::Task<Result<QString>> resolve(QPointer<Store::VorletStore> store, QString name)
{
    return Store::StoreNode::of(*store).daemon().resolve(std::move(name));
}

QCoro::Task<> pin(QPointer<Store::VorletStore> store, QString cid)
{
    return pinOn(Store::StoreNode::of(*store).daemon(), std::move(cid));
}

QList<FollowingVorletModel *> followedSites(QPointer<Store::VorletStore> store)
{
    QList<FollowingVorletModel *> sites;
    for (Store::FollowedVorlet *site : store ? store->followingVorlets() : QList<Store::FollowedVorlet *>()) {
        // Sites of another class fail the cast and are left out.
        if (auto *followed = qobject_cast<FollowingVorletModel *>(site))
            sites.append(followed);
    }
    return sites;
}

void select(QPointer<Store::VorletStore> store, FollowingVorletModel *site)
{
    if (store)
        store->setSelectedView(Store::VorletDetailViewType::followingVorlet(site));
}

} // namespace Vorlet::Following::StoreFollowing
