// The central store's site order and its jobs: the three periodic ones (publish, update,
// traffic figures) and the three over all own sites (aggregation, Stashery pin and status).

#include "vorletstore.h"

#include "followedvorlet.h"
#include "siteorder.h"
#include "jobdeadline.h"
#include "jobslots.h"
#include "taskgroup.h"
#include "workerresult.h"

#include <Namewell/contentidentifier.h>
#include <model/myvorletmodel.h>
#include <platform/poolwork.h>
#include <publish/debugline.h>
#include <publish/stasheryclient.h>

#include <QSettings>
#include <QTimer>


namespace Vorlet::Store {

using namespace Qt::StringLiterals;

// --- order ---------------------------------------------------------------------------------

template<typename Site>
static QList<Site *> inSavedOrder(const QList<Site *> &sites, const QString &key)
{
    const std::optional<QList<QUuid>> saved = SiteOrder::savedIds(QSettings().value(key));
    if (!saved)
        return sites;
    QList<QUuid> ids;
    ids.reserve(sites.size());
    for (const Site *site : sites)
        ids.append(site->id());
    QList<Site *> sorted;
    sorted.reserve(sites.size());
    for (int position : SiteOrder::sortedPositions(ids, *saved))
        sorted.append(sites.at(position));
    return sorted;
}

void VorletStore::loadMyVorletsOrder()
{
    if (!SiteOrder::savedIds(QSettings().value(myVorletsOrderKey)))
        return;
    changeMyVorlets([](QList<Model::MyVorletModel *> &sites) { sites = inSavedOrder(sites, myVorletsOrderKey); });
}

void VorletStore::loadFollowingVorletsOrder()
{
    if (!SiteOrder::savedIds(QSettings().value(followingVorletsOrderKey)))
        return;
    changeFollowingVorlets(
        [](QList<FollowedVorlet *> &sites) { sites = inSavedOrder(sites, followingVorletsOrderKey); });
}

void VorletStore::moveMyVorlets(const QSet<int> &positions, int destination)
{
    changeMyVorlets([&](QList<Model::MyVorletModel *> &sites) {
        sites = SiteOrder::moved(sites, positions, destination);
    });
    saveMyVorletsOrder();
}

void VorletStore::saveMyVorletsOrder()
{
    QList<QUuid> ids;
    ids.reserve(myVorlets().size());
    for (const Model::MyVorletModel *site : std::as_const(myVorlets()))
        ids.append(site->id());
    QSettings().setValue(myVorletsOrderKey, SiteOrder::idTexts(ids));
}

// --- periodic jobs -------------------------------------------------------------------------

void VorletStore::startTimers()
{
    const auto every = [this](int intervalMs, auto job) {
        auto *timer = new QTimer(this);
        timer->setInterval(intervalMs);
        connect(timer, &QTimer::timeout, this, [this, job] { (this->*job)(); });
        timer->start();
    };
    every(m_intervals.publishMs, &VorletStore::publishAllMyVorlets);
    every(m_intervals.updateMs, &VorletStore::updateAllFollowingVorlets);
    every(m_intervals.analyticsMs, &VorletStore::updateAllTrafficAnalytics);
}

// Runs `work` for the site unless `inFlight` says an earlier run still works on it.
template<typename Site>
static QCoro::Task<> unlessBusy(QPointer<VorletStore> store, SiteInFlight &inFlight, QPointer<Site> site,
                                std::type_identity_t<std::function<QCoro::Task<>(Site *)>> work)
{
    if (!store || !site || !work)
        co_return;
    const QUuid id = site->id();
    if (!inFlight.begin(id))
        co_return;
    auto task = work(site.data());
    co_await std::move(task);
    if (store)
        inFlight.end(id);
}

static QCoro::Task<> ignoringResult(QCoro::Task<Result<>> task)
{
    co_await std::move(task);
}

// The periodic publish takes the store's one way: with the node not online the site waits for
// it; a publish that goes through clears the site's failure mark, one that fails sets it.
static QCoro::Task<> publishingInTurn(QPointer<VorletStore> store, QPointer<Model::MyVorletModel> site)
{
    if (!store)
        co_return;
    QCoro::Task<Result<>> publishing = store->publishSite(site);
    co_await std::move(publishing);
}

// The task, then its place back: when it ends, or at its deadline if it has not ended by then.
static QCoro::Task<> givingBack(std::shared_ptr<JobSlots> places, QCoro::Task<> task,
                                std::chrono::milliseconds deadline)
{
    co_await JobDeadline::awaitWithin(std::move(task), deadline);
    places->giveBack();
}

template<typename Site>
static QList<QPointer<Site>> guardedSites(const QList<Site *> &sites)
{
    QList<QPointer<Site>> list;
    for (Site *site : sites)
        list.append(site);
    return list;
}

// Runs `work` for every site, each once one of the run's `limit` places is free, and waits for
// all (for a site whose work hangs, until its deadline). The places are this run's own: a later
// run of the same job is not held back by this one's hung work.
template<typename Site>
static QCoro::Task<> inPlaces(QPointer<VorletStore> store, SiteInFlight &inFlight, int limit,
                              std::chrono::milliseconds deadline, QList<QPointer<Site>> sites,
                              std::type_identity_t<std::function<QCoro::Task<>(Site *)>> work)
{
    const auto places = std::make_shared<JobSlots>(limit);
    TaskGroup group;
    for (const QPointer<Site> &site : sites) {
        co_await places->take();
        if (!store)
            co_return;
        auto task = unlessBusy(store, inFlight, site, work);
        group.add(givingBack(places, std::move(task), deadline));
    }
    co_await group.waitForAll();
}

QCoro::Task<> VorletStore::publishAllMyVorlets()
{
    QPointer<VorletStore> self(this);
    const auto publish = [self](Model::MyVorletModel *site) { return publishingInTurn(self, site); };
    auto run = inPlaces<Model::MyVorletModel>(self, m_publishing, publishConcurrency,
                                              std::chrono::milliseconds(m_intervals.placeDeadlineMs),
                                              guardedSites(myVorlets()), publish);
    co_await std::move(run);
}

QCoro::Task<> VorletStore::updateAllFollowingVorlets()
{
    QPointer<VorletStore> self(this);
    const auto update = [](FollowedVorlet *site) { return ignoringResult(site->update()); };
    auto run = inPlaces<FollowedVorlet>(self, m_updating, updateConcurrency,
                                        std::chrono::milliseconds(m_intervals.placeDeadlineMs),
                                        guardedSites(followingVorlets()), update);
    co_await std::move(run);
    if (self)
        refreshSelectedArticles();
}

QCoro::Task<> VorletStore::updateAllTrafficAnalytics()
{
    QPointer<VorletStore> self(this);
    TaskGroup group;
    for (Model::MyVorletModel *site : std::as_const(myVorlets()))
        group.add(unlessBusy(self, m_countingTraffic, QPointer<Model::MyVorletModel>(site),
                             m_services.updateTrafficAnalytics));
    co_await group.waitForAll();
}

// --- jobs over all own sites ---------------------------------------------------------------

void VorletStore::aggregate()
{
    aggregateAll();
}

void VorletStore::pinToStashery()
{
    Publish::printDebugLine(u"Pinning to Stashery..."_s);
    pinAllToStashery();
}

void VorletStore::checkStasheryPinStatus()
{
    Publish::printDebugLine(u"Checking Stashery..."_s);
    checkAllStasheryPinStatus();
}

QCoro::Task<> VorletStore::aggregateAll()
{
    if (!m_services.aggregate)
        co_return;
    QPointer<VorletStore> self(this);
    const auto run = [self, aggregate = m_services.aggregate](Model::MyVorletModel *site) -> QCoro::Task<> {
        return aggregate(*self, site);
    };
    TaskGroup group;
    for (Model::MyVorletModel *site : std::as_const(myVorlets()))
        group.add(unlessBusy(self, m_aggregating, QPointer<Model::MyVorletModel>(site), run));
    co_await group.waitForAll();
}

QCoro::Task<> VorletStore::pinAllToStashery()
{
    QPointer<VorletStore> self(this);
    TaskGroup group;
    for (Model::MyVorletModel *site : std::as_const(myVorlets())) {
        if (Publish::usesStashery(site->record().stasheryEnabled))
            group.add(unlessBusy(self, m_pinning, QPointer<Model::MyVorletModel>(site), m_services.pinToStashery));
    }
    co_await group.waitForAll();
}

QCoro::Task<> VorletStore::checkAllStasheryPinStatus()
{
    QPointer<VorletStore> self(this);
    const auto check = [this](Model::MyVorletModel *site) {
        return checkStasheryPinStatusOf(QPointer<Model::MyVorletModel>(site));
    };
    TaskGroup group;
    for (Model::MyVorletModel *site : std::as_const(myVorlets()))
        group.add(unlessBusy(self, m_checkingStashery, QPointer<Model::MyVorletModel>(site), check));
    co_await group.waitForAll();
}

static QString optionalText(const std::optional<QString> &value)
{
    if (!value)
        return u"nil"_s;
    QString quoted = *value;
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return u'"' + quoted + u'"';
}

static QString optionalNumber(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"nil"_s;
}

// The whole status reply: its type, then every field with its value.
static QString describe(const Publish::StasheryPinStatus &status)
{
    return u"StasheryPinStatus(status: "_s + optionalText(status.status)
           + u", last_known_ipns: "_s + optionalText(status.last_known_ipns)
           + u", last_known_cid: "_s + optionalText(status.last_known_cid)
           + u", size: "_s + optionalNumber(status.size)
           + u", created: "_s + optionalNumber(status.created)
           + u", last_checked: "_s + optionalNumber(status.last_checked)
           + u", last_pinned: "_s + optionalNumber(status.last_pinned) + u')';
}

QCoro::Task<> VorletStore::checkStasheryPinStatusOf(QPointer<Model::MyVorletModel> site)
{
    QPointer<VorletStore> self(this);
    if (!site || !m_services.checkStasheryPinStatus)
        co_return;
    auto request = m_services.checkStasheryPinStatus(site.data());
    const std::optional<Publish::StasheryPinStatus> status = co_await std::move(request);
    if (!self || !site)
        co_return;
    const QString name = site->name();
    if (!status) {
        Publish::printDebugLine(u"Stashery status for "_s + name + u": nil"_s);
        co_return;
    }
    Publish::printDebugLine(u"Stashery status for "_s + name + u": "_s + describe(*status));
    if (!status->last_known_cid)
        co_return;
    const QString cid = *status->last_known_cid;
    Publish::printDebugLine(u"Stashery CID for "_s + name + u": "_s + cid);
    // The reported value goes into the site record: only the form of a content identifier.
    if (!Namewell::ContentIdentifier::isCID(cid)) {
        Publish::printDebugLine(u"Stashery CID for "_s + name + u" is not a CID, not saved"_s);
        co_return;
    }
    const QUuid id = site->id();
    if (site->record().stasheryPinCID == cid && !m_unsavedStasheryPinCID.contains(id))
        co_return;

    site->update([&cid](Model::MyVorletRecord &record) { record.stasheryPinCID = cid; });
    // Written on a worker from a copy; written again when the site changed meanwhile, so the
    // newest record is the one left on disk.
    Result<> saved;
    Model::MyVorletRecord written;
    do {
        written = site->record();
        const auto save = m_services.saveMyVorletRecord;
        const QString path = site->recordPath();
        if (save) {
            QFuture<Result<>> job = PoolWork::run([save, written, path] { return save(written, path); });
            WorkerResult wait(std::move(job));
            saved = co_await wait;
        }
        if (!self || !site)
            co_return;
    } while (saved && site->record() != written);

    if (saved) {
        m_unsavedStasheryPinCID.remove(id);
        Publish::printDebugLine(u"Saved Vorlet "_s + name + u" with new Stashery Pin CID "_s + cid);
    } else {
        // Tried again on the next run, though the site in memory already holds the value.
        m_unsavedStasheryPinCID.insert(id);
        Publish::printDebugLine(u"Failed to save Vorlet "_s + name + u" with new Stashery Pin CID "_s + cid);
    }
}

} // namespace Vorlet::Store
