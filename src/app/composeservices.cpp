#include "composeservices.h"

#include "tr.h"
#include "vorletsettingsapiview.h"

#include <aggregation/aggregatedposts.h>
#include <aggregation/aggregationrun.h>
#include <aggregation/aggregationservices.h>
#include <api/apiruntime.h>
#include <api/vorletapihelper.h>
#include <folders/vorletpublishedservicestore.h>
#include <following/followingservices.h>
#include <following/followingvorletmodel.h>
#include <ipfs/ipfsdaemon.h>
#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>
#include <names/dotbitkit.h>
#include <names/goipfsgateway.h>
#include <names/sharednamewell.h>
#include <following/storehookup.h>
#include <ipfs/ipfsstate.h>
#include <platform/desktopnotifier.h>
#include <media/KQMediaView/kqmediamanager.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <model/urlutils.h>
#include <publish/ipfspublishingnode.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <publish/vorletstatusmanager.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterebuild.h>
#include <sitebuild/siterender.h>
#include <render/template.h>
#include <templatestore/templatestore.h>
#include <store/articlepackage.h>
#include <store/followedvorlet.h>
#include <store/backup/sitebackup.h>
#include <store/vorletstore.h>
#include <tools/ipfsopenwindow.h>
#include <tools/ipfsstatusview.h>
#include <views/sheets/aggregationsettings.h>
#include <views/articlewebviewmodel.h>
#include <views/sheets/createvorletview.h>
#include <views/widgets/desktopopener.h>
#include <views/downloadsscriptmessagehandler.h>
#include <views/sheets/importarticlessitepicker.h>
#include <views/sheets/mintsettingsview.h>
#include <views/sheets/myarticlesettingsview.h>
#include <views/sheets/myvorletcustomcodeview.h>
#include <views/sheets/myvorleteditview.h>
#include <views/sheets/myvorletinfoview.h>
#include <views/widgets/openpanel.h>
#include <views/rebuildprogressview.h>
#include <views/storerebuildsource.h>
#include <writer/draftmodel.h>
#include <writer/storelink.h>
#include <writer/vorletquickshareview.h>
#include <writer/vorletquickshareviewmodel.h>
#include <writer/writerstore.h>
#include <writer/writerwindow.h>

#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

// --- the node ------------------------------------------------------------------------------------

// The node the store follows: main.cpp hands the store the application's node before the first
// event, a test its own. Every entry below that reaches a node reaches this one.
static Ipfs::IPFSState &nodeOf(const Store::VorletStore &store)
{
    Ipfs::IPFSState *node = store.node();
    Q_ASSERT_X(node, "composeservices", "the store follows no node");
    return *node;
}

static std::shared_ptr<Publish::IPFSPublishingNode> publishingNodeOf(const Store::VorletStore &store)
{
    return std::make_shared<Publish::IPFSPublishingNode>(nodeOf(store).daemon());
}

// --- the store -----------------------------------------------------------------------------------

static QCoro::Task<> restoreSiteCredentials(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return;
    auto restore = Model::withRestoredCredentials(site->record());
    const Model::MyVorletRecord record = co_await std::move(restore);
    if (site)
        site->update([&record](Model::MyVorletRecord &stored) { stored = record; });
}

Store::StoreServices composeStoreServices()
{
    Store::StoreServices services;
    // The library's folders, made when missing: a library made anew a moment ago has none yet.
    const auto made = [](QString path) {
        Model::URLUtils::makeFolder(path);
        return path;
    };
    services.myRootPath = [made] { return made(Model::MyVorletModel::myRootPath()); };
    services.followingRootPath = [made] { return made(Model::MyVorletModel::libraryFolderPath(u"Following"_s)); };
    services.loadMyVorlet = [](const QString &folder) { return Publish::loadMyVorlet(folder, {}, {}, false); };
    services.restoreCredentials = [](Model::MyVorletModel *site) { return restoreSiteCredentials(site); };
    services.saveMyVorletRecord = [](const Model::MyVorletRecord &record, const QString &path) {
        return Model::saveMyVorletRecord(record, path);
    };
    // The 600 s publish (through the store's own way), traffic counts and the pinning service.
    services.publish = [](Store::VorletStore &store, Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
        if (!store.node())
            return []() -> QCoro::Task<Result<>> {
                co_return fail(ErrorCode::Node, Tr::tr("The IPFS node is not running."), u"the store follows no node"_s);
            }();
        return Publish::publishMyVorlet(site, publishingNodeOf(store));
    };
    services.rebuild = [](Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
        const Result<Render::SiteRebuild::Summary> summary = co_await Render::SiteRebuild::rebuild(
            *site, composeSiteBuildHooks(), Render::SiteRebuild::Progress::Quiet, Render::SiteRebuild::Publishing::Asked);
        if (!summary)
            co_return fail(summary.error());
        co_return Result<>{};
    };
    services.updateTrafficAnalytics = [](Model::MyVorletModel *site) { return Publish::updateTrafficAnalytics(site); };
    services.pinToStashery = [](Model::MyVorletModel *site) { return Publish::pinToStashery(site); };
    services.checkStasheryPinStatus = [](Model::MyVorletModel *site) { return Publish::checkStasheryPinStatus(site); };
    Writer::StoreLink::addDraftLoaders(services); // sites load with their drafts
    Following::useFollowingSites(services);       // followed sites through their own model
    // The aggregating sites' 300 s runs, over the store that runs them.
    services.aggregate = [](Store::VorletStore &store, Model::MyVorletModel *site) {
        return Aggregation::aggregate(site, composeAggregationServices(store));
    };
    // The link model of the web views follows the store's site lists.
    services.linkModelMyVorlets = [](const QList<Model::MyVorletModel *> &sites) {
        Views::ArticleWebViewModel::shared().setMyVorlets(sites);
    };
    services.linkModelFollowingVorlets = [](const QList<Store::FollowedVorlet *> &sites) {
        Views::ArticleWebViewModel::shared().setFollowingVorlets(sites);
    };
    return services;
}

// --- following sites ---------------------------------------------------------------------------

static QCoro::Task<> pinOn(Ipfs::IPFSDaemon &daemon, QString cid)
{
    co_await daemon.pin(cid);
}

static QCoro::Task<Result<std::optional<QString>>> contentCID(QString url)
{
    const Namewell::NameResult<std::optional<QString>> cid = co_await Names::GoIPFSGateway::resolveCID(url);
    if (!cid)
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node, cid.error().detail, cid.error().detail);
    co_return *cid;
}

static Namewell::Namewell ensConfiguration(std::shared_ptr<const Namewell::EthereumAPI> endpoint)
{
    return Namewell::Namewell(std::move(endpoint), std::make_shared<const Namewell::OpenSea>(),
                              std::make_shared<const Names::GoIPFSGateway>());
}

Following::FollowingServices composeFollowingServices(Store::VorletStore &store)
{
    Following::FollowingServices services;
    const QPointer<Store::VorletStore> guarded(&store);
    services.gateway = [guarded] { return nodeOf(*guarded).getGateway(); };
    services.resolve = [guarded](QString name) { return nodeOf(*guarded).daemon().resolve(std::move(name)); };
    services.pin = [guarded](QString cid) { return pinOn(nodeOf(*guarded).daemon(), std::move(cid)); };
    services.ensFollowConfigurations = [] {
        return QList<Namewell::Namewell>{ensConfiguration(Namewell::EthereumAPI::alternateEndpoint()),
                                         ensConfiguration(Namewell::EthereumAPI::defaultEndpoint())};
    };
    services.ensRefreshConfiguration = [] { return Names::sharedNamewell(); };
    services.resolveContentCID = contentCID;
    services.dotBitResolve = [](QString name) { return Names::DotBitKit::shared().resolve(std::move(name)); };
    services.notify = [](DesktopNotification notification) {
        return DesktopNotifier::shared().send(std::move(notification));
    };
    services.followedSites = [guarded] {
        QList<Following::FollowingVorletModel *> sites;
        for (Store::FollowedVorlet *site : guarded ? guarded->followingVorlets() : QList<Store::FollowedVorlet *>()) {
            if (auto *followed = qobject_cast<Following::FollowingVorletModel *>(site))
                sites.append(followed);
        }
        return sites;
    };
    services.select = [guarded](Following::FollowingVorletModel *site) {
        if (guarded)
            guarded->setSelectedView(Store::VorletDetailViewType::followingVorlet(site));
    };
    return services;
}

void composeAroundStore(Store::VorletStore &store)
{
    Following::FollowingServices::current() = composeFollowingServices(store);
}

// --- the site's build ---------------------------------------------------------------------------

static std::shared_ptr<const Render::Template> templateNamed(const QString &name)
{
    return Render::TemplateStore::shared().templateNamed(name);
}

Render::SiteBuildHooks composeSiteBuildHooks()
{
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = templateNamed;
    hooks.cids = Render::nodeCidProvider();
    hooks.updateStatus = [] { Publish::VorletStatusManager::shared().updateStatus(); };
    // A built article adds files: the local API, while it runs, walks its routes again.
    hooks.relaunchApi = [] {
        if (Api::VorletAPIHelper *helper = Api::VorletAPIHelper::shared())
            helper->refreshPublicRoutes();
    };
    hooks.notifyRebuilt = [](QString title, QString subtitle, QString identifier) -> QCoro::Task<> {
        // No temporaries in a co_await expression: g++ 12 destroys them twice.
        QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
        co_await std::move(posted);
    };
    return hooks;
}

// Every article and then the public site again. Its end asks for the site to be published (the
// rebuild's notice, which the store answers); publishing here as well would publish it twice.
static QCoro::Task<Result<>> rebuildSite(Model::MyVorletModel *site)
{
    const Result<Render::SiteRebuild::Summary> summary =
        co_await Render::SiteRebuild::rebuild(*site, composeSiteBuildHooks());
    if (!summary)
        co_return fail(summary.error());
    co_return Result<>{};
}

// The site's public pages again.
static QCoro::Task<Result<>> renderSite(Model::MyVorletModel *site)
{
    co_return co_await Render::SiteRender::savePublic(*site, composeSiteBuildHooks());
}

static QCoro::Task<Result<>> buildArticle(Model::MyArticleModel *article)
{
    co_return co_await Render::ArticleBuild::savePublic(*article, composeSiteBuildHooks(), {});
}

static Result<> copyTemplateAssets(Model::MyVorletModel &site)
{
    const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
    return Render::SiteFiles::copyTemplateAssets(site, chosen.get());
}

// A site's publish the store's one way: it waits for a node not online, and a failure stays on
// the site's row; with the store gone (the application ending) it is cancelled.
static std::function<QCoro::Task<Result<>>(Model::MyVorletModel *)> publishThrough(Store::VorletStore &store)
{
    const QPointer<Store::VorletStore> guarded(&store);
    return [guarded](Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
        if (!guarded)
            return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::Cancelled, QString()); }();
        return guarded->publishSite(QPointer<Model::MyVorletModel>(site));
    };
}

// --- post imports ------------------------------------------------------------------------------

Store::ArticleImportServices composeArticleImportServices(Store::VorletStore &store)
{
    Store::ArticleImportServices services;
    services.buildArticle = buildArticle;
    services.copyTemplateAssets = copyTemplateAssets;
    services.renderSite = renderSite;
    services.publish = publishThrough(store);
    services.prewarm = &Publish::prewarmArticle;
    return services;
}

// --- aggregation -------------------------------------------------------------------------------

Aggregation::AggregationServices composeAggregationServices(Store::VorletStore &store)
{
    Aggregation::AggregationServices services;
    services.store = &store;
    services.gateway = [&store] { return nodeOf(store).getGateway(); };
    services.buildArticle = buildArticle;
    services.renderSite = renderSite;
    services.publish = publishThrough(store);
    return services;
}

// --- the local API -----------------------------------------------------------------------------

Api::SiteWorkHooks composeSiteWorkHooks(Store::VorletStore &store)
{
    Api::SiteWorkHooks hooks;
    hooks.node = Publish::IPFSPublishingNode::shared();
    hooks.build = composeSiteBuildHooks();
    hooks.templateNames = [] { return Render::TemplateStore::shared().templateNames(); };
    hooks.copyTemplateAssets = copyTemplateAssets;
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
    Writer::DraftSendHooks hooks;
    hooks.build = composeSiteBuildHooks();
    hooks.saveArticle = [](const Model::MyArticleModel &article) { return Publish::saveMyArticle(article); };
    hooks.saveSite = [](const Model::MyVorletModel &site) { return Publish::saveMyVorlet(site); };
    const QPointer<Store::VorletStore> guarded(&store);
    // The whole site rendered, then published through the store.
    hooks.publish = [guarded](Model::MyVorletModel &site, Model::MyArticleModel &article) {
        Writer::renderAndPublish(guarded, QPointer<Model::MyVorletModel>(&site), QPointer<Model::MyArticleModel>(&article),
                                 composeSiteBuildHooks());
    };
    hooks.select = [guarded](Model::MyVorletModel &site, Model::MyArticleModel &article) {
        if (guarded)
            Writer::StoreLink::selectSentArticle(*guarded, site, article);
    };
    return hooks;
}

// --- the writer windows and the published folders -----------------------------------------------

Writer::WriterWindowServices composeWriterWindowServices(Store::VorletStore &store)
{
    Writer::WriterWindowServices services;
    services.sendHooks = composeDraftSendHooks(store);
    const QPointer<Store::VorletStore> guarded(&store);
    services.showAlert = [guarded](const QString &title, const QString &message) {
        if (guarded)
            guarded->showAlert(title, message);
    };
    return services;
}

void composeSharedParts(Store::VorletStore &store)
{
    Writer::WriterWindow::installFactory(Writer::WriterStore::shared(),
                                         [&store] { return composeWriterWindowServices(store); });
    Folders::VorletPublishedServiceStore::shared().hooks().otherPinnedCIDs = [&store] {
        QSet<QString> cids;
        for (const Model::MyVorletModel *site : store.myVorlets()) {
            if (site->record().lastPublishedCID)
                cids.insert(*site->record().lastPublishedCID);
        }
        return cids;
    };
}

// --- the site sheets ----------------------------------------------------------------------------

Views::SiteSheetServices composeSiteSheetServices(Store::VorletStore &store)
{
    Views::SiteSheetServices sheet;
    const QPointer<Store::VorletStore> guarded(&store);
    sheet.templateNames = [] { return Render::TemplateStore::shared().templateNames(); };
    sheet.templateProblem = [](const QString &name) { return Render::TemplateStore::shared().templateProblem(name); };
    sheet.createSite = [guarded](QString name, QString about, QString templateName) {
        return Publish::createMyVorlet(std::move(name), std::move(about), std::move(templateName),
                                       publishingNodeOf(*guarded), copyTemplateAssets);
    };
    sheet.saveSite = [](const Model::MyVorletModel &site) { return Publish::saveMyVorlet(site); };
    sheet.deleteSite = [guarded](Model::MyVorletModel &site) {
        return Publish::deleteMyVorlet(site, publishingNodeOf(*guarded));
    };
    sheet.renderSite = renderSite;
    sheet.rebuildSite = rebuildSite;
    sheet.publishSite = publishThrough(store);
    sheet.copyTemplateSettings = [](const Model::MyVorletModel &site) {
        const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
        return Render::SiteFiles::copyTemplateSettings(site, chosen.get());
    };
    sheet.checkStasheryPinStatus = [](Model::MyVorletModel *site) { return Publish::checkStasheryPinStatus(site); };
    sheet.checkFilebasePinStatus = [](QString requestId, QString pinName, QString token) {
        return Publish::checkFilebasePinStatus(std::move(requestId), std::move(pinName), std::move(token));
    };
    sheet.saveArticle = [](const Model::MyArticleModel &article) { return Publish::saveMyArticle(article); };
    sheet.buildArticle = buildArticle;
    sheet.removeSlugFolder = &Render::ArticleBuild::removeSlugFolder;
    sheet.copyTemplateAssets = copyTemplateAssets;
    sheet.declaredTemplateSettings = [](const Model::MyVorletModel &site) {
        const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
        return chosen ? chosen->settings : std::nullopt;
    };
    sheet.showFailure = [guarded](const QString &title, const QString &message) {
        if (guarded)
            guarded->showAlert(title, message);
    };
    return sheet;
}

// --- the sidebar, its site menu and the post grid -----------------------------------------------

Views::SidebarServices composeSidebarServices(Store::VorletStore &store)
{
    Views::SidebarServices sidebar;
    // The site menu.
    sidebar.rebuild = rebuildSite;
    sidebar.deleteSite = [&store](Model::MyVorletModel &site) {
        return Publish::deleteMyVorlet(site, publishingNodeOf(store));
    };
    sidebar.exportBackup = [](const Model::MyVorletModel &site, const QString &folder) {
        return Store::SiteBackup::exportBackup(site, folder, false, true, Store::BackupNode(),
                                               [](const QString &bundle) { Views::DesktopOpener::revealFile(bundle); });
    };
    sidebar.siteTemplate = [](const Model::MyVorletModel &site) -> std::optional<Views::SiteTemplateFolder> {
        const std::shared_ptr<const Render::Template> found = templateNamed(site.record().templateName);
        if (!found)
            return std::nullopt;
        return Views::SiteTemplateFolder{found->path(), found->settings && !found->settings->isEmpty()};
    };
    sidebar.siteDrafts = [](const Model::MyVorletModel &site) {
        QList<Views::SiteDraft> list;
        for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
            const auto *draft = qobject_cast<const Writer::DraftModel *>(object);
            if (!draft)
                continue;
            const QString title = draft->title().trimmed();
            list.append({draft->idString(),
                         title.isEmpty() ? QLocale().toString(draft->date().toLocalTime(), QLocale::ShortFormat) : title});
        }
        // Edits of posts kept as drafts (a quit or a kill in the middle of one) come back here too.
        for (const Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>())) {
            if (const auto *draft = qobject_cast<const Writer::DraftModel *>(article->draft()))
                list.append({draft->idString(), Tr::tr("Edit of “%1”").arg(article->title())});
        }
        return list;
    };
    sidebar.openDraft = [&store](Model::MyVorletModel &site, const QString &draftId) {
        for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
            if (auto *draft = qobject_cast<Writer::DraftModel *>(object); draft && draft->idString() == draftId)
                Writer::WriterStore::shared().openWriter(draft);
        }
        for (Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>())) {
            const auto *draft = qobject_cast<const Writer::DraftModel *>(article->draft());
            if (draft && draft->idString() == draftId && !Writer::WriterStore::shared().editArticle(*article))
                store.showAlert(Tr::tr("Failed to launch writer"), {});
        }
    };
    sidebar.batchDeleteFrom = [&store](Model::MyVorletModel *site, const QString &domain) {
        const QPointer<Model::MyVorletModel> guarded(site);
        store.finishSiteAction(u"Deleting the posts from "_s + domain, guarded,
                               Aggregation::AggregatedPosts::deleteAggregatedPosts(
                                   guarded, domain, composeAggregationServices(store)));
    };
    sidebar.gateway = [&store] { return nodeOf(store).getGateway(); };
    sidebar.startProgram = [](const QString &program, const QStringList &arguments, const QString &folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    sidebar.findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); };

    // The post grid.
    sidebar.editArticle = [](Model::MyArticleModel *article) -> Result<> {
        return Writer::WriterStore::shared().editArticle(*article);
    };
    sidebar.openMedia = [](const QStringList &files, const QString &title, const QUuid &id, const QSize &size) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        Media::KQMediaManager::shared().openMixed(urls, title, id, size.isValid() ? QSizeF(size) : QSizeF(0, 0));
    };
    sidebar.closeMedia = [](const QUuid &id) { Media::KQMediaManager::shared().close(id); };
    sidebar.renderSite = renderSite;
    sidebar.saveArticle = [](const Model::MyArticleModel &article) { return Publish::saveMyArticle(article); };
    sidebar.saveSite = [](const Model::MyVorletModel &site) { return Publish::saveMyVorlet(site); };
    sidebar.removeArticle = [](Model::MyArticleModel &article) { Render::ArticleBuild::remove(article); };
    // "Save as Post Data File": the package goes into a folder the user chooses and is shown
    // there in the file viewer.
    sidebar.exportArticle = [](Model::MyArticleModel *article, QWidget *parent) -> Result<QString> {
        if (!article)
            return QString();
        const QStringList chosen = Views::OpenPanel::run(
            parent, {Tr::tr("Choose Directory to Export ") + Tr::tr("Post"), Tr::tr("Export"), false, true, {}, {}, {}});
        if (chosen.isEmpty())
            return QString();
        const Result<QString> package = Store::ArticlePackage::exportArticle(*article, chosen.constFirst(), true);
        if (package)
            Views::DesktopOpener::revealFile(*package);
        return package;
    };

    // The node's status popover and the sheets the sidebar presents on the store's flags.
    sidebar.makeStatusView = [](Ipfs::IPFSState &state, bool) -> QWidget * { return Tools::IPFSStatusView::make(state); };
    sidebar.makeCreateVorlet = [&store]() -> QWidget * {
        return new Views::CreateVorletView(store, composeSiteSheetServices(store));
    };
    sidebar.makeVorletInfo = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletInfoView(*site, store, composeSiteSheetServices(store));
    };
    sidebar.makeVorletEdit = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletEditView(*site, store, composeSiteSheetServices(store));
    };
    sidebar.makeVorletCustomCode = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletCustomCodeView(*site, store, composeSiteSheetServices(store));
    };
    sidebar.makeArticleSettings = [&store](Model::MyArticleModel *article) -> QWidget * {
        return new Views::MyArticleSettingsView(*article, composeSiteSheetServices(store));
    };
    sidebar.makeQuickShare = [&store]() -> QWidget * {
        return new Writer::VorletQuickShareView(Writer::VorletQuickShareViewModel::shared(), store,
                                                Store::VorletStore::isTindrelEdition());
    };
    sidebar.makeRebuildProgress = [&store]() -> QWidget * {
        return new Views::RebuildProgressView(Views::storeRebuildSource(store));
    };
    // The import goes on into the chosen site.
    sidebar.makeVorletPicker = [&store]() -> QWidget * {
        return new Views::ImportArticlesSitePicker(store, [&store](Model::MyVorletModel *site) {
            Store::ArticlePackage::chooseSite(store, site, composeArticleImportServices(store));
        });
    };
    return sidebar;
}

// --- the shell: menus, imports, quick share, the writer's commands, quitting --------------------

void composeWriterCommands(ShellServices &services)
{
    services.send = [](QObject *writer) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            (void)window->send();
    };
    services.insertEmoji = [](QObject *writer) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            window->insertEmoji();
    };
    services.attach = [](QObject *writer, ShellServices::AttachmentKind kind) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            kind == ShellServices::AttachmentKind::Photo   ? window->attachPhoto()
            : kind == ShellServices::AttachmentKind::Video ? window->attachVideo()
                                                           : window->attachAudio();
    };
    services.hasAttachments = [](QObject *writer) {
        const auto *window = qobject_cast<Writer::WriterWindow *>(writer);
        return window && window->draft() && !window->draft()->attachments().isEmpty();
    };
    services.removeAttachments = [](QObject *writer) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer); window && window->draft())
            window->draft()->clearAttachments();
    };
}

ShellServices composeServices(Store::VorletStore &store, Api::ApiRuntime *api)
{
    ShellServices services;

    // The File menu's imports and the files the desktop opens with the application.
    services.importSiteBundle = [](const QString &bundlePath, bool siteExtension, Store::VorletStore &into) {
        QList<Model::MyVorletModel *> known = into.myVorlets();
        known.append(into.myArchivedVorlets());
        return Store::SiteBackup::importBackup(bundlePath, siteExtension, known, renderSite);
    };
    services.importArticlePackages = [&store](QList<QUrl> packages, bool post) {
        return Store::ArticlePackage::importArticles(store, std::move(packages), post, composeArticleImportServices(store));
    };
    services.rebuildSite = rebuildSite;

    // Quick share: the composer reads this store's sites, and is prepared with the files of a
    // drop, of the desktop or of "New Post".
    Writer::VorletQuickShareViewModel::shared().setSources(Writer::StoreLink::quickShareSources(store));
    Writer::VorletQuickShareViewModel::shared().setSendHooks(composeDraftSendHooks(store));
    Writer::VorletQuickShareViewModel::shared().watchTemplates(Render::TemplateStore::shared());
    services.prepareQuickShare = [](const QList<QUrl> &files) {
        return Writer::VorletQuickShareViewModel::shared().prepareFiles(files);
    };
    services.offerQuickShareSites = [](const QList<Model::MyVorletModel *> &sites, const QUuid &selected) {
        Writer::VorletQuickShareViewModel &composer = Writer::VorletQuickShareViewModel::shared();
        composer.setMyVorlets(sites);
        composer.setSelectedVorletID(selected);
    };

    // A to-do box ticked on an own post's page: the post's text is changed, saved and built.
    // Set before any window shows a page, which makes the pages' script bridge.
    Views::DownloadsScriptMessageHandler::setSharedToDoToggler([](Model::MyArticleModel *article, const QString &itemId) {
        Publish::toggleToDo(article, itemId, buildArticle);
    });

    // The Writer menu acts on the key writer window.
    composeWriterCommands(services);

    // The sidebar, and the main window's own sheets and windows.
    services.sidebar = composeSidebarServices(store);
    services.makeMintSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MintSettingsView(*site, store, composeSiteSheetServices(store));
    };
    services.makeAggregationSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::AggregationSettings(site, composeAggregationServices(store));
    };
    services.makeOpenIPFSResourceWindow = [&store] { return new Tools::IPFSOpenWindow(nodeOf(store)); };
    services.makeApiSettingsPane = [api]() -> QWidget * {
        return api ? new VorletSettingsAPIView(&api->helper()) : nullptr;
    };

    // The library switch and quitting.
    services.reloadTemplates = [] { return Render::TemplateStore::shared().load(); };
    // The application makes the folder store at start; before that there is nothing to count.
    services.reloadPublishedFolders = [] {
        if (Folders::VorletPublishedServiceStore *folders = Folders::VorletPublishedServiceStore::sharedIfMade())
            folders->loadPublishedFolders();
    };
    services.publishingFolders = [] {
        const Folders::VorletPublishedServiceStore *folders = Folders::VorletPublishedServiceStore::sharedIfMade();
        return folders ? int(folders->publishingFolders().size()) : 0;
    };
    // Off the GUI thread (answers in flight may still need it), on the helper's own thread,
    // which the helper waits for before it goes; the articles it was sending roll back meanwhile,
    // within the quit's time limit.
    services.stopApiServer = [api] {
        if (api)
            api->helper().stopServerLater();
    };
    return services;
}

} // namespace Vorlet::App
