#pragma once

#include <platform/result.h>
#include <publish/lifecycle/myvorletlifecycle.h>

#include <QCoroTask>

#include <memory>

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {
class IPFSPublishingNode;
}

// The node a store follows, as the work over that store reaches it: the application hands its
// store the application's node before the first event, a test its own.
namespace Vorlet::Store {

class VorletStore;

namespace StoreNode {

// The store's node; the store must follow one.
Ipfs::IPFSState &of(const VorletStore &store);
// Publishing and the site lifecycle over the store's node.
std::shared_ptr<Publish::IPFSPublishingNode> publishingNodeOf(const VorletStore &store);
// The gateway address of the store's node.
QString gatewayOf(const VorletStore &store);
// The 600 s publish of `site` on the store's node; without a node it fails at once.
QCoro::Task<Result<>> publish(VorletStore &store, Model::MyVorletModel *site);
// A new site, its key made on the store's node.
QCoro::Task<Result<Model::MyVorletModel *>> createSite(const VorletStore &store,
                                                       const Publish::CopyTemplateAssets &copyTemplateAssets,
                                                       QString name, QString about, QString templateName);
// The site's folders removed, its key from the store's node.
[[nodiscard]] Result<> deleteSite(const VorletStore &store, Model::MyVorletModel &site);

} // namespace StoreNode

} // namespace Vorlet::Store
