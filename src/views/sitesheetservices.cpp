/*
 * Supplies the site sheets with their default operations and with the sequence that saves a site
 * and then rebuilds it. `defaults` fills a table of functions from small helpers here, which reach
 * the shared template store, the publishing node and the render hooks when they are called.
 * `saveThenRebuild` works only through the table it is given, so other functions can stand in for
 * the library's. The rebuild and render steps are coroutines that take plain pointers, so the site
 * or post must be non-null and stay alive until the task ends.
 */
#include "sitesheetservices.h"

#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <publish/ipfspublishingnode.h>
#include <publish/myarticlelifecycle.h>
#include <publish/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <render/site/articlebuild.h>
#include <render/site/sitebuildhooks.h>
#include <render/site/sitefiles.h>
#include <render/site/siterebuild.h>
#include <render/site/siterender.h>
#include <render/template.h>
#include <render/templatestore/templatestore.h>
#include <store/vorletstore.h>

#include <QDir>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// The library's templates that load, by name.
static QStringList libraryTemplateNames()
{
    return Render::TemplateStore::shared().templateNames();
}

static std::shared_ptr<const Render::Template> templateNamed(const QString &name)
{
    return Render::TemplateStore::shared().templateNamed(name);
}

// The rebuild ends by asking for the site to be published (its notice, which the store
// answers); publishing here as well would publish the site twice.
static QCoro::Task<Result<>> rebuildAndPublish(Model::MyVorletModel *site)
{
    // The temporary hooks live until the awaited rebuild has finished, as they belong to the same
    // full expression. The summary's contents are dropped: callers learn only of success or
    // failure.
    const Result<Render::SiteRebuild::Summary> summary =
        co_await Render::SiteRebuild::rebuild(*site, Render::SiteBuildHooks::defaults());
    if (!summary)
        co_return fail(summary.error());
    co_return Result<>{};
}

static Result<> copyAssets(Model::MyVorletModel &site)
{
    // The local shared pointer owns the template while the copy works with the raw one; the raw
    // pointer is null when the lookup finds nothing.
    const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
    return Render::SiteFiles::copyTemplateAssets(site, chosen.get());
}

static QCoro::Task<Result<>> buildArticlePublic(Model::MyArticleModel *article)
{
    // Awaiting here, rather than returning the inner task, keeps the temporary hooks alive until
    // the build is done.
    co_return co_await Render::ArticleBuild::savePublic(*article, Render::SiteBuildHooks::defaults(), {});
}

static QCoro::Task<Result<>> renderPublic(Model::MyVorletModel *site)
{
    co_return co_await Render::SiteRender::savePublic(*site, Render::SiteBuildHooks::defaults());
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// suspension. The two QPointers turn null when their objects are destroyed, which may happen
// before a lazily awaited task gets to use them.
QCoro::Task<Result<>> saveThenRebuild(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                      SiteSheetServices services)
{
    // A site that is already gone leaves nothing to save, which counts as success.
    if (!site)
        co_return Result<>{};
    // Saving comes before the rebuild, and a failed save ends the sequence.
    if (const Result<> saved = services.saveSite(*site); !saved) {
        if (store)
            store->showAlert(siteSaveFailureTitle, saved.error().message);
        co_return Result<>{}; // told already; nothing is rebuilt from a record not on disk
    }
    // A table without a rebuild function makes this a plain save.
    if (!services.rebuildSite)
        co_return Result<>{};
    QCoro::Task<Result<>> rebuilding = services.rebuildSite(site);
    const Result<> rebuilt = co_await std::move(rebuilding);
    co_return rebuilt;
}

SiteSheetServices SiteSheetServices::defaults()
{
    SiteSheetServices services;
    services.templateNames = libraryTemplateNames;
    services.createSite = [](QString name, QString about, QString templateName) {
        // `copyAssets` is handed over as a callback because the site it needs does not exist
        // before creation begins.
        return Publish::createMyVorlet(std::move(name), std::move(about), std::move(templateName),
                                       Publish::IPFSPublishingNode::shared(), copyAssets);
    };
    services.saveSite = [](const Model::MyVorletModel &site) { return Publish::saveMyVorlet(site); };
    services.deleteSite = [](Model::MyVorletModel &site) {
        return Publish::deleteMyVorlet(site, Publish::IPFSPublishingNode::shared());
    };
    services.renderSite = renderPublic;
    services.rebuildSite = rebuildAndPublish;
    services.copyTemplateSettings = [](const Model::MyVorletModel &site) {
        const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
        return Render::SiteFiles::copyTemplateSettings(site, chosen.get());
    };
    services.checkStasheryPinStatus = [](Model::MyVorletModel *site) { return Publish::checkStasheryPinStatus(site); };
    services.checkFilebasePinStatus = [](QString requestId, QString pinName, QString token) {
        return Publish::checkFilebasePinStatus(std::move(requestId), std::move(pinName), std::move(token));
    };
    services.saveArticle = [](const Model::MyArticleModel &article) { return Publish::saveMyArticle(article); };
    services.buildArticle = buildArticlePublic;
    services.removeSlugFolder = &Render::ArticleBuild::removeSlugFolder;
    services.copyTemplateAssets = copyAssets;
    services.declaredTemplateSettings = [](const Model::MyVorletModel &site) {
        const std::shared_ptr<const Render::Template> chosen = templateNamed(site.record().templateName);
        // The settings are returned as a copy, so they outlast `chosen`. An unknown template and
        // one without settings both give nullopt.
        return chosen ? chosen->settings : std::nullopt;
    };
    return services;
}

} // namespace Vorlet::Views
