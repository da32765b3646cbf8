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
    co_return co_await publishSite(std::make_shared<MyVorletPublishingSite>(site), node);
}

QCoro::Task<> updateTrafficAnalytics(Model::MyVorletModel *site)
{
    QPointer<Model::MyVorletModel> guard(site);
    const Model::MyVorletRecord record = site->record();
    if (!shouldFetchTrafficMetrics(record.plausibleEnabled, record.plausibleDomain, record.plausibleAPIKey))
        co_return;
    const std::optional<Metrics> metrics = co_await fetchTrafficMetrics(
        record.name, *record.plausibleDomain, *record.plausibleAPIKey,
        record.plausibleAPIServer.value_or(QString()));
    if (metrics && guard)
        guard->setMetrics(metrics);
}

QCoro::Task<> pinToStashery(Model::MyVorletModel *site)
{
    co_await pinSiteToStashery(std::make_shared<MyVorletPublishingSite>(site));
}

QCoro::Task<std::optional<StasheryPinStatus>> checkStasheryPinStatus(Model::MyVorletModel *site)
{
    const Model::MyVorletRecord &record = site->record();
    if (record.stasheryEnabled == false || !record.stasheryAPIEndpoint)
        co_return std::nullopt;
    co_return co_await fetchStasheryPinStatus(*record.stasheryAPIEndpoint);
}

bool isStasheryPinCurrent(const Model::MyVorletModel &site)
{
    const Model::MyVorletRecord &record = site.record();
    return record.lastPublishedCID && !record.lastPublishedCID->isEmpty() && record.stasheryPinCID
           && !record.stasheryPinCID->isEmpty() && *record.lastPublishedCID == *record.stasheryPinCID;
}

} // namespace Vorlet::Publish
