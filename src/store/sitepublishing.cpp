#include "sitepublishing.h"

#include "publishfailures.h"
#include "storelog.h"
#include "vorletstore.h"

#include <ipfs/ipfsstate.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/vorletstatusmanager.h>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

SitePublishing::SitePublishing(VorletStore &store, PublishFailures &failures)
    : m_store(store)
    , m_failures(failures)
{
    // A rebuilt site is published, for as long as the application runs: also with the main
    // window closed.
    QObject::connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, &m_store,
                     [this](const QString &name, const QVariant &object) {
                         if (name == Model::NotificationName::publishMyVorlet)
                             publishRebuilt(qobject_cast<Model::MyVorletModel *>(object.value<QObject *>()));
                     });
}

QCoro::Task<> SitePublishing::publishRebuilt(QPointer<Model::MyVorletModel> site)
{
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QCoro::Task<Result<>> publishing = publishOrWait(site);
    const Result<> published = co_await std::move(publishing);
    if (!published)
        qCDebug(lcVorletStore).noquote() << "The rebuilt site was not published:" << published.error().message;
}

QCoro::Task<Result<>> SitePublishing::publishSite(QPointer<Model::MyVorletModel> site)
{
    QCoro::Task<Result<>> publishing = publishOrWait(site);
    const Result<> published = co_await std::move(publishing);
    co_return published;
}

QCoro::Task<Result<>> SitePublishing::publishOrWait(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound,
                       VorletStore::tr("The site no longer exists."));
    if (!m_store.services().publish)
        co_return fail(ErrorCode::Invalid, VorletStore::tr("The site cannot be published."), u"no publish is wired"_s);
    const QString name = site->name();
    const QString id = site->idString();
    // A folder whose last build failed is not what the library holds: it goes out once mended.
    if (const QString problem = m_failures.buildProblem(*site); !problem.isEmpty()) {
        qCInfo(lcVorletStore).noquote() << u"Not publishing "_s + name + u", its build failed: "_s + problem;
        co_return fail(ErrorCode::Invalid, VorletStore::tr("The site was not published: its build failed. %1").arg(problem));
    }
    if (nodeOffline()) {
        qCInfo(lcVorletStore).noquote() << u"The IPFS node is not online, publish waits for it: "_s + name;
        setWaitingForNode(site, true);
        co_return Result<>{};
    }
    QPointer<VorletStore> self(&m_store);
    setWaitingForNode(site, false);
    // On record until the publish ends: one that the application's end cuts off is done again
    // at the next start.
    m_failures.keepUnderway(*site, true);
    QCoro::Task<Result<>> publishing = m_store.services().publish(m_store, site);
    const Result<> published = co_await std::move(publishing);
    if (!self || !site)
        co_return published;
    if (!Publish::VorletStatusManager::shared().shuttingDown())
        m_failures.keepUnderway(*site, false);
    if (published) {
        m_failures.note(*site, QString());
        co_return published;
    }
    qCDebug(lcVorletStore) << u"Failed to publish: "_s + name + u" id="_s + id;
    // The node went away while the site was published: it is published again when it is back.
    if (nodeOffline()) {
        setWaitingForNode(site, true);
        co_return Result<>{};
    }
    // Skipped because a rebuild runs: the rebuild publishes the site when it ends.
    if (published.error().code != ErrorCode::Cancelled)
        m_failures.note(*site, published.error().message);
    co_return published;
}

void SitePublishing::followNode(Ipfs::IPFSState &node)
{
    if (m_node)
        QObject::disconnect(m_node, nullptr, &m_store, nullptr);
    m_node = &node;
    // A launch ends with the node online; a node found online by the probe serves as well. Each
    // site stops waiting as its publish starts, so the two never publish one change twice.
    QObject::connect(&node, &Ipfs::IPFSState::daemonLaunched, &m_store, [this] { publishWaitingSites(); });
    QObject::connect(&node, &Ipfs::IPFSState::onlineChanged, &m_store, [this] {
        if (m_node && m_node->online())
            publishWaitingSites();
    });
}

Ipfs::IPFSState *SitePublishing::node() const
{
    return m_node;
}

bool SitePublishing::nodeOffline() const
{
    return m_node && !m_node->online();
}

bool SitePublishing::isWaitingForNode(const Model::MyVorletModel &site) const
{
    return m_waitingForNode.contains(site.id());
}

void SitePublishing::setWaitingForNode(Model::MyVorletModel *site, bool waiting)
{
    bool changed = false;
    if (waiting) {
        changed = !m_waitingForNode.contains(site->id());
        m_waitingForNode.insert(site->id(), site);
    } else {
        changed = m_waitingForNode.remove(site->id()) > 0;
    }
    if (changed)
        Q_EMIT m_store.waitingForNodeChanged();
}

QCoro::Task<> SitePublishing::publishWaitingSites()
{
    QPointer<VorletStore> self(&m_store);
    // Sites deleted while they waited are left out.
    const QList<QPointer<Model::MyVorletModel>> waiting = m_waitingForNode.values();
    for (const QPointer<Model::MyVorletModel> &site : waiting) {
        if (!self)
            co_return;
        if (site && isWaitingForNode(*site)) {
            QCoro::Task<Result<>> publishing = publishOrWait(site);
            (void)co_await std::move(publishing); // a failure stays on the site's row
        }
    }
    if (!self)
        co_return;
    for (auto it = m_waitingForNode.begin(); it != m_waitingForNode.end();)
        it = it->isNull() ? m_waitingForNode.erase(it) : std::next(it);
}

} // namespace Vorlet::Store
