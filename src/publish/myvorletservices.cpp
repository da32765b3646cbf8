/*
 * Runs the publishing services for a site model. Publishing and Stashery pinning go through a
 * MyVorletPublishingSite adapter, while traffic figures and the pin state are read straight from
 * the record. The model must exist when a call starts.
 */
#include "myvorletservices.h"

#include "ipfspublishingnode.h"
#include "myvorletpublishingsite.h"
#include "sitepublisher.h"
#include "stasheryclient.h"
#include "trafficmetrics.h"

#include <model/myvorletmodel.h>

#include <QPointer>

namespace Vorlet::Publish {

QCoro::Task<Result<>> publishMyVorlet(Model::MyVorletModel *site, std::shared_ptr<PublishingNode> node)
{
    if (!node)
        node = IPFSPublishingNode::shared();
    // Shared ownership keeps the adapter alive for the tasks that publishSite() leaves running
    // after it has returned.
    const std::shared_ptr<PublishingSite> publishing = std::make_shared<MyVorletPublishingSite>(site);
    Result<> published = co_await publishSite(publishing, node);
    co_return published;
}

QCoro::Task<> updateTrafficAnalytics(Model::MyVorletModel *site)
{
    QPointer<Model::MyVorletModel> guard(site);
    // A copy, because the model may be destroyed during the fetch; the guard then tells whether
    // the figures still have a receiver.
    const Model::MyVorletRecord record = site->record();
    if (!shouldFetchTrafficMetrics(record.plausibleEnabled, record.plausibleDomain, record.plausibleAPIKey))
        co_return;
    // No setting: the service's own host; a setting the user emptied: no request.
    const QString server = record.plausibleAPIServer.value_or(Model::defaultPlausibleAPIServer());
    // Dereferencing the domain and key relies on shouldFetchTrafficMetrics() having refused a
    // record that lacks either.
    const std::optional<Metrics> metrics =
        co_await fetchTrafficMetrics(record.name, *record.plausibleDomain, *record.plausibleAPIKey, server);
    if (metrics && guard)
        guard->setMetrics(metrics);
}

QCoro::Task<> pinToStashery(Model::MyVorletModel *site)
{
    const std::shared_ptr<PublishingSite> publishing = std::make_shared<MyVorletPublishingSite>(site);
    co_await pinSiteToStashery(publishing);
}

QCoro::Task<std::optional<StasheryPinStatus>> checkStasheryPinStatus(Model::MyVorletModel *site)
{
    const Model::MyVorletRecord &record = site->record();
    if (!usesStashery(record.stasheryEnabled) || !record.stasheryAPIEndpoint)
        co_return std::nullopt;
    // The record is a reference into the model, so it is not used after this await.
    std::optional<StasheryPinStatus> status = co_await fetchStasheryPinStatus(*record.stasheryAPIEndpoint);
    co_return status;
}

bool isStasheryPinCurrent(const Model::MyVorletModel &site)
{
    // An unset or empty CID on either side counts as not current, so two empty values do not
    // match.
    const Model::MyVorletRecord &record = site.record();
    return record.lastPublishedCID && !record.lastPublishedCID->isEmpty() && record.stasheryPinCID
           && !record.stasheryPinCID->isEmpty() && *record.lastPublishedCID == *record.stasheryPinCID;
}

} // namespace Vorlet::Publish
