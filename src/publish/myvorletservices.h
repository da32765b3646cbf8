#pragma once

#include "publishingnode.h"
#include "stasherypinstatus.h"

#include <platform/result.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {

// Publishes the site through the shared node (or `node`); see publishSite().
QCoro::Task<Result<>> publishMyVorlet(Model::MyVorletModel *site,
                                      std::shared_ptr<PublishingNode> node = nullptr);

// Refreshes the site's traffic figures while analytics is switched on for it.
QCoro::Task<> updateTrafficAnalytics(Model::MyVorletModel *site);

// Stashery: pins and reads the pin state unless the site switched the service off.
QCoro::Task<> pinToStashery(Model::MyVorletModel *site);
QCoro::Task<std::optional<StasheryPinStatus>> checkStasheryPinStatus(Model::MyVorletModel *site);
// True when the last published content is what Stashery reported as pinned.
bool isStasheryPinCurrent(const Model::MyVorletModel &site);

} // namespace Vorlet::Publish
