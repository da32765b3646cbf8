#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QUuid>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Store {

class PublishFailures;
class VorletStore;

// How the store's own sites are published: through the one publish it was made with, and,
// once it follows the node, only while the node is online. A site changed while the node is
// not online waits for it, once however many changes, and the waiting sites are published one
// after the other when the node is back. A rebuilt site is published, for as long as the
// application runs.
class SitePublishing final
{
    Q_DISABLE_COPY_MOVE(SitePublishing)
public:
    // Publishes each site whose rebuild is posted.
    SitePublishing(VorletStore &store, PublishFailures &failures);

    void followNode(Ipfs::IPFSState &node);
    Ipfs::IPFSState *node() const;
    bool isWaitingForNode(const Model::MyVorletModel &site) const;
    void setWaitingForNode(Model::MyVorletModel *site, bool waiting);

    QCoro::Task<Result<>> publishSite(QPointer<Model::MyVorletModel> site);
    // Publishes the waiting sites one after the other; each stops waiting as its publish starts.
    QCoro::Task<> publishWaitingSites();

private:
    QCoro::Task<> publishRebuilt(QPointer<Model::MyVorletModel> site);
    // Publishes the site now, or keeps it waiting when the node is not online before or after.
    QCoro::Task<Result<>> publishOrWait(QPointer<Model::MyVorletModel> site);
    bool nodeOffline() const;

    VorletStore &m_store;
    PublishFailures &m_failures;
    QPointer<Ipfs::IPFSState> m_node;
    // Sites changed while the node was not online, by id: one entry however many changes.
    QHash<QUuid, QPointer<Model::MyVorletModel>> m_waitingForNode;
};

} // namespace Vorlet::Store
