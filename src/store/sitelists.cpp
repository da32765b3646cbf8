/*
 * Holds the store's site lists, own and followed, current and archived, and passes on their
 * changes. A current list goes through one path: the change is applied, the sites become children
 * of the store and are connected to its refresh, the services' call is queued, and the store's
 * signal is emitted at once, before that call runs. Archived lists are only adopted and signalled.
 */
#include "sitelists.h"

#include "followedvorlet.h"
#include "vorletstore.h"

#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QPointer>

namespace Vorlet::Store {

// Only sites on the list are touched: one that was taken off keeps its parent and is not deleted
// here.
template<typename Site>
static void adopt(const QList<Site *> &sites, QObject *owner)
{
    for (Site *site : sites) {
        if (site->parent() != owner)
            site->setParent(owner);
    }
}

void SiteLists::setMine(const QList<Model::MyVorletModel *> &sites)
{
    changeMine([&](QList<Model::MyVorletModel *> &list) { list = sites; });
}

void SiteLists::changeMine(const std::function<void(QList<Model::MyVorletModel *> &)> &change)
{
    change(m_mine);
    adopt(m_mine, &m_store);
    mineDidChange();
    Q_EMIT m_store.myVorletsChanged();
}

void SiteLists::setFollowing(const QList<FollowedVorlet *> &sites)
{
    changeFollowing([&](QList<FollowedVorlet *> &list) { list = sites; });
}

void SiteLists::changeFollowing(const std::function<void(QList<FollowedVorlet *> &)> &change)
{
    change(m_following);
    adopt(m_following, &m_store);
    followingDidChange();
    Q_EMIT m_store.followingVorletsChanged();
}

void SiteLists::setMyArchived(const QList<Model::MyVorletModel *> &sites)
{
    m_myArchived = sites;
    for (Model::MyVorletModel *site : std::as_const(m_myArchived))
        site->setParent(&m_store);
    Q_EMIT m_store.myArchivedVorletsChanged();
}

void SiteLists::setFollowingArchived(const QList<FollowedVorlet *> &sites)
{
    m_followingArchived = sites;
    for (FollowedVorlet *site : std::as_const(m_followingArchived))
        site->setParent(&m_store);
    Q_EMIT m_store.followingArchivedVorletsChanged();
}

// With alive() below, lets a list wait in the event queue: a site deleted meanwhile turns into a
// null pointer here and is left out there. Of three sites with one deleted, two are passed on, in
// order.
template<typename Site>
static QList<QPointer<Site>> guarded(const QList<Site *> &sites)
{
    QList<QPointer<Site>> pointers;
    pointers.reserve(sites.size());
    for (Site *site : sites)
        pointers.append(site);
    return pointers;
}

template<typename Site>
static QList<Site *> alive(const QList<QPointer<Site>> &sites)
{
    QList<Site *> list;
    for (const QPointer<Site> &site : sites) {
        if (site)
            list.append(site.data());
    }
    return list;
}

// UniqueConnection matters because every change runs through the whole list again: without it, a
// site that stayed on the list would call scheduleRefresh one more time per signal after each
// change.
void SiteLists::mineDidChange()
{
    for (Model::MyVorletModel *site : std::as_const(m_mine))
        QObject::connect(site, &Model::MyVorletModel::changed, &m_store, &VorletStore::scheduleRefresh,
                         Qt::UniqueConnection);
    // The link model, the local API and the key manager hear of the new list one turn later.
    QMetaObject::invokeMethod(
        &m_store,
        [this, sites = guarded(m_mine)] {
            const QList<Model::MyVorletModel *> list = alive(sites);
            const StoreServices &services = m_store.services();
            if (services.linkModelMyVorlets)
                services.linkModelMyVorlets(list);
            if (services.apiUpdateMyVorlets)
                services.apiUpdateMyVorlets(list);
            Model::NotificationCenter::instance().post(Model::NotificationName::keyManagerReloadUI);
        },
        Qt::QueuedConnection);
}

// Unlike the own sites' call, the queued one reads the list when it runs, not when it is queued:
// two changes in one turn pass the newest list twice.
void SiteLists::followingDidChange()
{
    for (FollowedVorlet *site : std::as_const(m_following))
        QObject::connect(site, &FollowedVorlet::changed, &m_store, &VorletStore::scheduleRefresh, Qt::UniqueConnection);
    QMetaObject::invokeMethod(
        &m_store,
        [this] {
            const StoreServices &services = m_store.services();
            if (services.linkModelFollowingVorlets)
                services.linkModelFollowingVorlets(m_following);
        },
        Qt::QueuedConnection);
}

// Each site adds 0 or 1, so one that publishes and rebuilds at once counts once; with an archived
// site rebuilding besides, the result is 2.
int SiteLists::busySiteCount() const
{
    int busy = 0;
    for (const Model::MyVorletModel *site : m_mine + m_myArchived)
        busy += site->isPublishing() || site->isRebuilding();
    return busy;
}

} // namespace Vorlet::Store
