/*
 * Fills the hooks of the API's site work with the application's shared node, site build, template
 * store and draft sending. The template hooks ask the store at each call, so they follow later
 * changes to its templates.
 */
#include "siteworkhooks.h"

#include <model/myvorletmodel.h>
#include <publish/ipfspublishingnode.h>
#include <publish/myvorletservices.h>
#include <render/site/sitefiles.h>
#include <render/template.h>
#include <render/templatestore/templatestore.h>

namespace Vorlet::Api {

SiteWorkHooks SiteWorkHooks::defaults()
{
    SiteWorkHooks hooks;
    hooks.node = Publish::IPFSPublishingNode::shared();
    hooks.build = Render::SiteBuildHooks::defaults();
    hooks.templateNames = [] {
        QStringList names;
        for (const auto &entry : Render::TemplateStore::shared().templates())
            names.append(entry->name);
        return names;
    };
    hooks.copyTemplateAssets = [](Model::MyVorletModel &site) -> Result<> {
        // The template is held in a local for the whole copy, since only a raw pointer to it is
        // passed on.
        const auto siteTemplate = Render::TemplateStore::shared().templateNamed(site.record().templateName);
        return Render::SiteFiles::copyTemplateAssets(site, siteTemplate.get());
    };
    hooks.publish = [](Model::MyVorletModel *site) { return Publish::publishMyVorlet(site); };
    hooks.draftSend = Writer::DraftSendHooks::defaults();
    hooks.draftSend.select = {}; // an article sent through the API leaves the window's selection alone
    return hooks;
}

} // namespace Vorlet::Api
