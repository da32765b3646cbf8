/*
 * Publishes, creates and deletes sites on the node the store follows. The node is reached through
 * the store on each call and not kept here, so a store that follows another node later is served
 * by that one. Each operation gets a new publishing node over the daemon.
 */
#include "storenode.h"

#include "tr.h"
#include "vorletstore.h"

#include <ipfs/ipfsstate.h>
#include <publish/ipfspublishingnode.h>
#include <publish/myvorletservices.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::StoreNode {

Ipfs::IPFSState &of(const VorletStore &store)
{
    Ipfs::IPFSState *node = store.node();
    // The assertion is gone in release builds, so callers must make sure that the store follows a
    // node.
    Q_ASSERT_X(node, "StoreNode", "the store follows no node");
    return *node;
}

std::shared_ptr<Publish::IPFSPublishingNode> publishingNodeOf(const VorletStore &store)
{
    return std::make_shared<Publish::IPFSPublishingNode>(of(store).daemon());
}

QString gatewayOf(const VorletStore &store)
{
    return of(store).getGateway();
}

QCoro::Task<Result<>> publish(VorletStore &store, Model::MyVorletModel *site)
{
    // Checked before publishingNodeOf, which needs a node; the caller gets an ordinary failed
    // result to await.
    if (!store.node())
        return []() -> QCoro::Task<Result<>> {
            co_return fail(ErrorCode::Node, Tr::tr("The IPFS node is not running."), u"the store follows no node"_s);
        }();
    return Publish::publishMyVorlet(site, publishingNodeOf(store));
}

QCoro::Task<Result<Model::MyVorletModel *>> createSite(const VorletStore &store,
                                                       const Publish::CopyTemplateAssets &copyTemplateAssets,
                                                       QString name, QString about, QString templateName)
{
    return Publish::createMyVorlet(std::move(name), std::move(about), std::move(templateName), publishingNodeOf(store),
                                   copyTemplateAssets);
}

Result<> deleteSite(const VorletStore &store, Model::MyVorletModel &site)
{
    return Publish::deleteMyVorlet(site, publishingNodeOf(store));
}

} // namespace Vorlet::Store::StoreNode
