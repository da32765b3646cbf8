#include "composeservices.h"

#include "appmenubar.h"
#include "vorletsettingsapiview.h"

#include <aggregation/aggregationentries.h>
#include <api/apientries.h>
#include <api/apiruntime.h>
#include <folders/sharedfolders.h>
#include <folders/vorletpublishedservicestore.h>
#include <following/storefollowing.h>
#include <following/storehookup.h>
#include <media/mediaentries.h>
#include <names/followresolvers.h>
#include <names/sharednamewell.h>
#include <platform/desktopnotices.h>
#include <publish/filebasepincheck.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/lifecycle/storedsite.h>
#include <publish/myvorletservices.h>
#include <publish/sitestatusrecount.h>
#include <render/media/mediaarticle.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitework.h>
#include <store/backup/bundleimport.h>
#include <store/libraryfolders.h>
#include <store/storeentries.h>
#include <store/storenode.h>
#include <store/vorletstore.h>
#include <templatestore/librarytemplates.h>
#include <templatestore/templatestore.h>
#include <tools/toolentries.h>
#include <views/downloadsscriptmessagehandler.h>
#include <views/sheets/sheetfactories.h>
#include <views/sidebarentries.h>
#include <views/weblinkmodel.h>
#include <writer/quickshare/quickshareentries.h>
#include <writer/sentdraft.h>
#include <writer/sidebardrafts.h>
#include <writer/storelink.h>
#include <writer/vorletquickshareviewmodel.h>
#include <writer/writercommands.h>
#include <writer/writerstore.h>

#include <QPointer>

#include <functional>

// Each table below lists its entries; every entry is work of the subsystem that owns it, bound
// here to what it works over (the store, the node, the build hooks and the tables it calls).
namespace Vorlet::App {

using Render::SiteWork::buildArticle;
using Render::SiteWork::copyTemplateAssets;
using Render::SiteWork::rebuild;
using Render::SiteWork::render;
using Store::StoreEntries::publishThrough;
using std::bind_front;

// --- the store -----------------------------------------------------------------------------------

Store::StoreServices composeStoreServices()
{
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    Store::StoreServices services;
    services.myRootPath = &Store::LibraryFolders::madeMyRoot;
    services.followingRootPath = &Store::LibraryFolders::madeFollowingRoot;
    services.loadMyVorlet = &Publish::StoredSite::load;
    services.restoreCredentials = &Publish::StoredSite::restoreCredentials;
    services.saveMyVorletRecord = &Model::saveMyVorletRecord;
    // The 600 s publish (through the store's own way), traffic counts and the pinning service.
    services.publish = &Store::StoreNode::publish;
    services.rebuild = bind_front(&Render::SiteWork::rebuildQuietly, build);
    services.updateTrafficAnalytics = &Publish::updateTrafficAnalytics;
    services.pinToStashery = &Publish::pinToStashery;
    services.checkStasheryPinStatus = &Publish::checkStasheryPinStatus;
    Writer::StoreLink::addDraftLoaders(services); // sites load with their drafts
    Following::useFollowingSites(services);       // followed sites through their own model
    // The aggregating sites' 300 s runs, over the store that runs them.
    services.aggregate = bind_front(&Aggregation::AggregationEntries::aggregate,
                                    Aggregation::AggregationEntries::ServicesFor(&composeAggregationServices));
    // The link model of the web views follows the store's site lists.
    services.linkModelMyVorlets = &Views::WebLinkModel::followMyVorlets;
    services.linkModelFollowingVorlets = &Views::WebLinkModel::followFollowingVorlets;
    return services;
}

// --- following sites ---------------------------------------------------------------------------

Following::FollowingServices composeFollowingServices(Store::VorletStore &store)
{
    const QPointer<Store::VorletStore> guarded(&store);
    Following::FollowingServices services;
    services.gateway = bind_front(&Following::StoreFollowing::gateway, guarded);
    services.resolve = bind_front(&Following::StoreFollowing::resolve, guarded);
    services.pin = bind_front(&Following::StoreFollowing::pin, guarded);
    services.ensFollowConfigurations = &Names::FollowResolvers::ensFollowConfigurations;
    services.ensRefreshConfiguration = &Names::sharedNamewell;
    services.resolveContentCID = &Names::FollowResolvers::resolveContentCID;
    services.dotBitResolve = &Names::FollowResolvers::resolveDotBit;
    services.notify = &DesktopNotices::send;
    services.followedSites = bind_front(&Following::StoreFollowing::followedSites, guarded);
    services.select = bind_front(&Following::StoreFollowing::select, guarded);
    return services;
}

void composeAroundStore(Store::VorletStore &store)
{
    Following::FollowingServices::current() = composeFollowingServices(store);
}

// --- the site's build ---------------------------------------------------------------------------

Render::SiteBuildHooks composeSiteBuildHooks()
{
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = &Render::LibraryTemplates::templateNamed;
    hooks.cids = Render::nodeCidProvider();
    hooks.updateStatus = &Publish::recountSiteStatus;
    // A built article adds files: the local API, while it runs, walks its routes again.
    hooks.relaunchApi = &Api::refreshPublicRoutesIfRunning;
    hooks.notifyRebuilt = &DesktopNotices::post;
    return hooks;
}

// --- post imports ------------------------------------------------------------------------------

Store::ArticleImportServices composeArticleImportServices(Store::VorletStore &store)
{
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    Store::ArticleImportServices services;
    services.buildArticle = bind_front(&buildArticle, build);
    services.copyTemplateAssets = bind_front(&copyTemplateAssets, build);
    services.renderSite = bind_front(&render, build);
    services.publish = bind_front(&publishThrough, QPointer<Store::VorletStore>(&store));
    services.prewarm = &Publish::prewarmArticle;
    return services;
}

// --- aggregation -------------------------------------------------------------------------------

Aggregation::AggregationServices composeAggregationServices(Store::VorletStore &store)
{
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    Aggregation::AggregationServices services;
    services.store = &store;
    services.gateway = bind_front(&Store::StoreNode::gatewayOf, std::cref(store));
    services.buildArticle = bind_front(&buildArticle, build);
    services.renderSite = bind_front(&render, build);
    services.publish = bind_front(&publishThrough, QPointer<Store::VorletStore>(&store));
    return services;
}

// --- the local API -----------------------------------------------------------------------------

Api::SiteWorkHooks composeSiteWorkHooks(Store::VorletStore &store, std::shared_ptr<Publish::PublishingNode> node)
{
    Api::SiteWorkHooks hooks;
    hooks.node = std::move(node);
    hooks.build = composeSiteBuildHooks();
    hooks.templateNames = &Render::LibraryTemplates::templateNames;
    hooks.copyTemplateAssets = bind_front(&copyTemplateAssets, hooks.build);
    hooks.draftSend = composeDraftSendHooks(store);
    // The API's own builds do not walk its routes again.
    hooks.build.relaunchApi = {};
    hooks.draftSend.build.relaunchApi = {};
    hooks.draftSend.select = {}; // an article sent through the API leaves the window's selection alone
    return hooks;
}

// --- sending a draft ----------------------------------------------------------------------------

Writer::DraftSendHooks composeDraftSendHooks(Store::VorletStore &store)
{
    const QPointer<Store::VorletStore> guarded(&store);
    Writer::DraftSendHooks hooks;
    hooks.build = composeSiteBuildHooks();
    hooks.saveArticle = &Publish::saveMyArticle;
    hooks.saveSite = &Publish::saveMyVorlet;
    // The whole site rendered, then published through the store.
    hooks.publish = bind_front(&Writer::SentDraft::renderAndPublish, guarded, composeSiteBuildHooks());
    hooks.select = bind_front(&Writer::SentDraft::select, guarded);
    return hooks;
}

// --- the writer windows and the published folders -----------------------------------------------

Writer::WriterWindowServices composeWriterWindowServices(Store::VorletStore &store, AppMenuBar *menus)
{
    Writer::WriterWindowServices services;
    services.sendHooks = composeDraftSendHooks(store);
    services.showAlert = bind_front(&Store::StoreEntries::showAlert, QPointer<Store::VorletStore>(&store));
    services.addMenus = [menus = QPointer<AppMenuBar>(menus)](QMenuBar &bar) {
        if (menus)
            menus->addWriterMenu(bar);
    };
    return services;
}

void composeSharedParts(Store::VorletStore &store, AppMenuBar *menus)
{
    Writer::WriterWindow::installFactory(Writer::WriterStore::shared(),
                                         bind_front(&composeWriterWindowServices, std::ref(store), menus));
    Folders::VorletPublishedServiceStore::shared().hooks().otherPinnedCIDs =
        bind_front(&Store::StoreEntries::publishedCIDs, std::cref(store));
}

// --- the site sheets ----------------------------------------------------------------------------

Views::SiteSheetServices composeSiteSheetServices(Store::VorletStore &store)
{
    const QPointer<Store::VorletStore> guarded(&store);
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    Views::SiteSheetServices sheet;
    sheet.templateNames = &Render::LibraryTemplates::templateNames;
    sheet.templateProblem = &Render::LibraryTemplates::templateProblem;
    sheet.createSite = bind_front(&Store::StoreNode::createSite, std::cref(store),
                                  Publish::CopyTemplateAssets(bind_front(&copyTemplateAssets, build)));
    sheet.saveSite = &Publish::saveMyVorlet;
    sheet.deleteSite = bind_front(&Store::StoreNode::deleteSite, std::cref(store));
    sheet.renderSite = bind_front(&render, build);
    sheet.rebuildSite = bind_front(&rebuild, build);
    sheet.publishSite = bind_front(&publishThrough, guarded);
    sheet.copyTemplateSettings = bind_front(&Render::SiteWork::copyTemplateSettings, build);
    sheet.checkStasheryPinStatus = &Publish::checkStasheryPinStatus;
    sheet.checkFilebasePinStatus = &Publish::checkFilebasePinStatusOnService;
    sheet.saveArticle = &Publish::saveMyArticle;
    sheet.buildArticle = bind_front(&buildArticle, build);
    sheet.removeSlugFolder = &Render::ArticleBuild::removeSlugFolder;
    sheet.copyTemplateAssets = bind_front(&copyTemplateAssets, build);
    sheet.declaredTemplateSettings = bind_front(&Render::SiteWork::declaredTemplateSettings, build);
    sheet.showFailure = bind_front(&Store::StoreEntries::showAlert, guarded);
    return sheet;
}

// --- the sidebar, its site menu and the post grid -----------------------------------------------

Views::SidebarServices composeSidebarServices(Store::VorletStore &store)
{
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    const Views::SiteSheetServices sheets = composeSiteSheetServices(store);
    Views::SidebarServices sidebar;
    // The site menu.
    sidebar.rebuild = bind_front(&rebuild, build);
    sidebar.deleteSite = bind_front(&Store::StoreNode::deleteSite, std::cref(store));
    sidebar.exportBackup = &Views::SidebarEntries::exportBackup;
    sidebar.siteTemplate = bind_front(&Views::SidebarEntries::siteTemplate, build.templateNamed);
    sidebar.siteDrafts = &Writer::SidebarDrafts::of;
    sidebar.openDraft = bind_front(&Writer::SidebarDrafts::open, std::ref(store));
    sidebar.batchDeleteFrom =
        bind_front(&Aggregation::AggregationEntries::deletePostsFrom, composeAggregationServices(store), std::ref(store));
    sidebar.gateway = bind_front(&Store::StoreNode::gatewayOf, std::cref(store));
    sidebar.startProgram = &Views::SidebarEntries::startProgram;
    sidebar.findProgram = &Views::SidebarEntries::findProgram;

    // The post grid.
    sidebar.editArticle = &Writer::SidebarDrafts::editArticle;
    sidebar.openMedia = &Media::MediaEntries::open;
    sidebar.closeMedia = &Media::MediaEntries::close;
    sidebar.renderSite = bind_front(&render, build);
    sidebar.saveArticle = &Publish::saveMyArticle;
    sidebar.saveSite = &Publish::saveMyVorlet;
    sidebar.removeArticle = &Render::ArticleBuild::remove;
    sidebar.exportArticle = &Views::SidebarEntries::exportArticle;

    // The node's status popover and the sheets the sidebar presents on the store's flags.
    sidebar.makeStatusView = &Tools::ToolEntries::makeStatusView;
    sidebar.makeCreateVorlet = bind_front(&Views::SheetFactories::createVorlet, std::ref(store), sheets);
    sidebar.makeVorletInfo = bind_front(&Views::SheetFactories::vorletInfo, std::ref(store), sheets);
    sidebar.makeVorletEdit = bind_front(&Views::SheetFactories::vorletEdit, std::ref(store), sheets);
    sidebar.makeVorletCustomCode = bind_front(&Views::SheetFactories::vorletCustomCode, std::ref(store), sheets);
    sidebar.makeArticleSettings = bind_front(&Views::SheetFactories::articleSettings, sheets);
    sidebar.makeQuickShare = bind_front(&Writer::QuickShareEntries::makeView, std::ref(store));
    sidebar.makeRebuildProgress = bind_front(&Views::SidebarEntries::makeRebuildProgress, std::ref(store));
    // The import goes on into the chosen site.
    sidebar.makeVorletPicker =
        bind_front(&Views::SidebarEntries::makeSitePicker, composeArticleImportServices(store), std::ref(store));
    return sidebar;
}

// --- the shell: menus, imports, quick share, the writer's commands, quitting --------------------

// The Writer menu's attachment entry, by the kind of file it asks for.
static void attachOfKind(QObject *writer, ShellServices::AttachmentKind kind)
{
    kind == ShellServices::AttachmentKind::Photo   ? Writer::WriterCommands::attachPhoto(writer)
    : kind == ShellServices::AttachmentKind::Video ? Writer::WriterCommands::attachVideo(writer)
                                                   : Writer::WriterCommands::attachAudio(writer);
}

void composeWriterCommands(ShellServices &services)
{
    services.send = &Writer::WriterCommands::send;
    services.insertEmoji = &Writer::WriterCommands::insertEmoji;
    services.attach = &attachOfKind;
    services.hasAttachments = &Writer::WriterCommands::hasAttachments;
    services.removeAttachments = &Writer::WriterCommands::removeAttachments;
}

ShellServices composeServices(Store::VorletStore &store, Api::ApiRuntime *api)
{
    const Render::SiteBuildHooks build = composeSiteBuildHooks();
    ShellServices services;

    // The File menu's imports and the files the desktop opens with the application.
    services.importSiteBundle = bind_front(&Store::SiteBackup::importInto, Store::SiteRender(bind_front(&render, build)));
    services.importArticlePackages =
        bind_front(&Store::StoreEntries::importArticles, composeArticleImportServices(store), std::ref(store));
    services.rebuildSite = bind_front(&rebuild, build);

    // Quick share: the composer reads this store's sites, and is prepared with the files of a
    // drop, of the desktop or of "New Post".
    Writer::VorletQuickShareViewModel::shared().setSources(Writer::StoreLink::quickShareSources(store));
    Writer::VorletQuickShareViewModel::shared().setSendHooks(composeDraftSendHooks(store));
    Writer::VorletQuickShareViewModel::shared().watchTemplates(Render::TemplateStore::shared());
    services.prepareQuickShare = &Writer::QuickShareEntries::prepareFiles;
    services.offerQuickShareSites = &Writer::QuickShareEntries::offerSites;

    // A to-do box ticked on an own post's page: the post's text is changed, saved and built.
    // Set before any window shows a page, which makes the pages' script bridge.
    Views::DownloadsScriptMessageHandler::setSharedToDoToggler(bind_front(&Render::SiteWork::toggleToDo, build));

    // The Writer menu acts on the key writer window.
    composeWriterCommands(services);

    // The sidebar, and the main window's own sheets and windows.
    services.sidebar = composeSidebarServices(store);
    services.makeMintSettings =
        bind_front(&Views::SheetFactories::mintSettings, std::ref(store), composeSiteSheetServices(store));
    services.makeAggregationSettings =
        bind_front(&Views::SheetFactories::aggregationSettings, composeAggregationServices(store));
    services.makeOpenIPFSResourceWindow = bind_front(&Tools::ToolEntries::makeOpenResourceWindow, std::ref(store));
    services.makeApiSettingsPane = bind_front(&VorletSettingsAPIView::makeFor, api);

    // The library switch and quitting.
    services.reloadTemplates = &Render::LibraryTemplates::load;
    services.reloadPublishedFolders = &Folders::SharedFolders::reloadIfMade;
    services.publishingFolders = &Folders::SharedFolders::publishingCountIfMade;
    // The articles the API was sending roll back meanwhile, within the quit's time limit.
    services.stopApiServer = bind_front(&Api::stopServerLater, api);
    return services;
}

} // namespace Vorlet::App
