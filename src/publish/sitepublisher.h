#pragma once

#include "publishingnode.h"
#include "publishingsite.h"

#include <platform/result.h>

#include <QCoroTask>

#include <memory>

namespace Vorlet::Publish {

// Puts a site's rendered public folder on the node and its IPNS name, with the optional name
// record and pins. A site being rebuilt is not published: that ends in an error of code
// Cancelled, so no caller takes it for a publish. Publishes of one site run one after the
// other; the site counts as publishing from the first start to the last end.
QCoro::Task<Result<>> publishSite(std::shared_ptr<PublishingSite> site,
                                  std::shared_ptr<PublishingNode> node);

// Asks the site's public addresses of the preferred gateway, so the gateway caches them.
QCoro::Task<> prewarmSite(std::shared_ptr<PublishingSite> site);

// Asks Stashery to pin the site unless the site switched it off.
QCoro::Task<> pinSiteToStashery(std::shared_ptr<PublishingSite> site);

} // namespace Vorlet::Publish
