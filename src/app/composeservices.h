#pragma once

#include "shellservices.h"

#include <aggregation/aggregationservices.h>
#include <api/siteworkhooks.h>
#include <following/followingservices.h>
#include <sitebuild/sitebuildhooks.h>
#include <store/articlepackage.h>
#include <store/storeservices.h>
#include <writer/writerwindow.h>
#include <views/sidebarservices.h>
#include <views/sheets/sitesheetservices.h>

namespace Vorlet::Api {
class ApiRuntime;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

class AppMenuBar;

// The application's wiring in one place: every entry of the shell's table, of the sidebar's
// (its rows, the post grid and the sheets it presents) and of the site sheets', each filled with
// the part that does the work, over `store`. It also gives the quick-share composer its sources.
// main() calls it once; a test calls it as well and replaces only what lies outside the machine.
// `api`: the local HTTP API whose pane the settings window shows and which the quit stops; a
// test that runs no API passes none, and the settings window then has no API pane.
ShellServices composeServices(Store::VorletStore &store, Api::ApiRuntime *api = nullptr);

// What the site build, the article build and the rebuild call: the template store, the bundled
// node's identifiers, the status recount, the local API's route walk and the desktop's notices.
Render::SiteBuildHooks composeSiteBuildHooks();

// The store's table: the library's loaders and savers, the site's credentials, publishing,
// traffic counts and the pinning service, with the drafts of the sites, the followed sites
// through their own model, the aggregating sites' runs and the web views' link model.
Store::StoreServices composeStoreServices();

// What following and refreshing sites call: the node, the name services, desktop notices and
// `store`'s followed sites; composeAroundStore() puts it in Following::FollowingServices::current().
Following::FollowingServices composeFollowingServices(Store::VorletStore &store);

// What the application wires over its store once the store is made and before the shell is:
// the following flows' table over `store`. main() calls it for the application's store, a test
// of the shell for its own.
void composeAroundStore(Store::VorletStore &store);

// The Writer menu's entries of the shell's table, which act on the key writer window, as
// composeServices() fills them.
void composeWriterCommands(ShellServices &services);

// What a post import calls: the site build with the library's templates, the store's publish
// and the gateway prewarm.
Store::ArticleImportServices composeArticleImportServices(Store::VorletStore &store);

// What an aggregation run, the aggregation settings and the batch delete call: the store's
// fields and publish, the node's gateway, the site build with the library's templates.
Aggregation::AggregationServices composeAggregationServices(Store::VorletStore &store);

// The local API's site work: site keys on `node` (main() hands in the application's bundled
// node), the site build with the template store, and drafts sent as the writer sends them but
// leaving the window's selection alone. Its publishes go through the store.
Api::SiteWorkHooks composeSiteWorkHooks(Store::VorletStore &store, std::shared_ptr<Publish::PublishingNode> node);

// Sending a draft: the site build with the library's templates, the library's record writes,
// then (not awaited) the site rendered and published through `store` and the post selected.
Writer::DraftSendHooks composeDraftSendHooks(Store::VorletStore &store);

// A writer window's table: the send as the Writer menu's Send runs it, the store's alert, and
// the Writer menu of `menus` (the main window's, while it lasts) in the window's menu bar.
Writer::WriterWindowServices composeWriterWindowServices(Store::VorletStore &store, AppMenuBar *menus = nullptr);

// The application's shared parts that call one another, wired once at start: the writer
// windows that "Edit Post", a draft or the sidebar open (with the Writer menu of `menus`), and
// the published folders, whose unpublishing leaves alone what an own site still has pinned.
void composeSharedParts(Store::VorletStore &store, AppMenuBar *menus = nullptr);

// The sidebar's table as composeServices() fills it.
Views::SidebarServices composeSidebarServices(Store::VorletStore &store);

// The site editing sheets' table: a publish goes the store's one way (it waits for the node and
// its failure stays on the site's row), and work after OK that fails raises the store's alert.
Views::SiteSheetServices composeSiteSheetServices(Store::VorletStore &store);

} // namespace Vorlet::App
