#pragma once

#include <platform/result.h>
#include <sitebuild/sitebuildhooks.h>
#include <writer/draftsend.h>

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {
class PublishingNode;
}

namespace Vorlet::Api {

// What the API's site work calls of its neighbours: the node (keys), the site build, the
// template store and sending drafts (a publish goes through the store). The application's
// composition root fills every entry.
struct SiteWorkHooks
{
    std::shared_ptr<Publish::PublishingNode> node;
    Render::SiteBuildHooks build;
    // The templates' own names, in the template store's order.
    std::function<QStringList()> templateNames;
    std::function<Result<>(Model::MyVorletModel &site)> copyTemplateAssets;
    // Sending a draft to its article (which renders and publishes the site afterwards).
    Writer::DraftSendHooks draftSend;
};

} // namespace Vorlet::Api
