/*
 * Runs the aggregation of one site from its list of sources to publishing. The run claims the
 * site's id, sorts out the usable lines, fetches them in turn while adding up the new posts, and
 * saves, renders and publishes when there are some. The set of running ids is shared by all runs
 * and has no lock, so it must be used from the GUI thread. Status goes through the store, and the
 * run also works without one.
 */
#include "aggregationrun.h"

#include "aggregatedposts.h"
#include "aggregationsource.h"
#include "feedsource.h"
#include "vorletsource.h"

#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <store/siteinflight.h>
#include <store/vorletstore.h>

#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

using Store::TaskProgressIndicatorType;

// The sites with a run going; runs live on the GUI thread.
static Store::SiteInFlight &runningSites()
{
    static Store::SiteInFlight sites;
    return sites;
}

bool isAggregating(const Model::MyVorletModel &site)
{
    return runningSites().contains(site.id());
}

static void showStatus(const AggregationServices &services, TaskProgressIndicatorType indicator, const QString &message)
{
    if (!services.store)
        return;
    services.store->setCurrentTaskProgressIndicator(indicator);
    services.store->setCurrentTaskMessage(message);
}

QCoro::Task<> aggregate(QPointer<Model::MyVorletModel> site, AggregationServices services)
{
    if (!site)
        co_return;
    // Copied now because the scope guard and the closing messages need them even if the site is
    // deleted during the run.
    const QUuid id = site->id();
    const QString name = site->name();
    if (!runningSites().begin(id)) {
        Publish::printDebugLine(u"Aggregation: already running for "_s + name);
        co_return;
    }
    // Set up after the claim succeeded, so a refused second run doesn't release the claim of the
    // first. It releases the id on every way out, including the early return below.
    const auto done = qScopeGuard([id] { runningSites().end(id); });

    // A site without a source to fetch from has nothing to aggregate, and nothing is shown.
    QStringList sources;
    for (const QString &line : site->record().aggregation.value_or(QStringList())) {
        if (isCommentLine(line))
            continue;
        if (sourceKind(line) == AggregationSourceKind::unknown)
            Publish::printDebugLine(u"Site type is unknown: "_s + line);
        else
            sources.append(line);
    }
    // Returns before the store's aggregating flag is set, so there is nothing to reset.
    if (sources.isEmpty())
        co_return;

    Publish::printDebugLine(u"Aggregation: Started for "_s + name);
    showStatus(services, TaskProgressIndicatorType::progress, u"Fetching posts from other sites..."_s);
    if (services.store)
        services.store->setIsAggregating(true);

    int total = 0;
    for (const QString &line : std::as_const(sources)) {
        // Each fetch suspends the run, and the site can be deleted meanwhile; the remaining
        // sources are then skipped.
        if (!site)
            break;
        const AggregationSourceKind kind = sourceKind(line);
        Publish::printDebugLine(u"Aggregation: fetching "_s + line);
        switch (kind) {
        case AggregationSourceKind::ipns:
        case AggregationSourceKind::ens:
            total += co_await aggregateFromVorletSource(site, line, services);
            break;
        case AggregationSourceKind::feed:
            total += co_await aggregateFromFeedSource(site, line, services);
            break;
        case AggregationSourceKind::unknown:
            break; // left out above
        }
    }

    // With no new posts the site is neither rendered nor published, and the run goes straight to
    // the completed status.
    if (site && total > 0) {
        showStatus(services, TaskProgressIndicatorType::done, QString::number(total) + u" new posts fetched"_s);
        AggregatedPosts::saveSiteTags(*site);
        // The result is dropped, so a failed render doesn't keep the site from being published.
        if (services.renderSite)
            (void)co_await services.renderSite(site.data());
        if (services.store) {
            QPointer<Store::VorletStore> store = services.store;
            // Delayed so that the count of new posts stays readable first. With the store as the
            // timer's context, the call is dropped if the store is destroyed before it fires.
            QTimer::singleShot(services.publishingMessageDelayMs, store, [store, name] {
                store->setCurrentTaskProgressIndicator(TaskProgressIndicatorType::progress);
                store->setCurrentTaskMessage(u"Publishing "_s + name + u"..."_s);
            });
        }
        // Rendering suspended the run, so the site is tested again.
        if (site && services.publish)
            (void)co_await services.publish(site.data());
        if (services.store)
            services.store->refreshSelectedArticles();
    }

    Publish::printDebugLine(u"Aggregation: Finished for "_s + name);
    showStatus(services, TaskProgressIndicatorType::done, u"Aggregation completed"_s);
    if (services.store) {
        QPointer<Store::VorletStore> store = services.store;
        // The flag stays set for finishDelayMs after the run, so the completed message outlasts
        // the work.
        QTimer::singleShot(services.finishDelayMs, store, [store] { store->setIsAggregating(false); });
    }
}

} // namespace Vorlet::Aggregation
