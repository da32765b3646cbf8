/*
 * Hands build requests for a site or a single post to the code that rebuilds, renders or copies,
 * along with the hooks it is given. The coroutines take the hooks by value, so they stay alive
 * while the work is suspended. The template functions look the template up by the site's recorded
 * name on each call, so a changed name takes effect at the next one.
 */
#include "sitework.h"

#include "articlebuild.h"
#include "sitefiles.h"
#include "siterebuild.h"
#include "siterender.h"

#include <model/myvorletmodel.h>
#include <publish/lifecycle/myarticlelifecycle.h>

#include <functional>

namespace Vorlet::Render::SiteWork {

QCoro::Task<Result<>> rebuild(SiteBuildHooks hooks, Model::MyVorletModel *site)
{
    const Result<SiteRebuild::Summary> summary = co_await SiteRebuild::rebuild(*site, hooks);
    // Only an error of the whole run fails here: a summary whose `failed` count is above 0 still
    // returns success.
    if (!summary)
        co_return fail(summary.error());
    co_return Result<>{};
}

QCoro::Task<Result<>> rebuildQuietly(SiteBuildHooks hooks, Model::MyVorletModel *site)
{
    const Result<SiteRebuild::Summary> summary =
        co_await SiteRebuild::rebuild(*site, hooks, SiteRebuild::Progress::Quiet, SiteRebuild::Publishing::Asked);
    if (!summary)
        co_return fail(summary.error());
    co_return Result<>{};
}

QCoro::Task<Result<>> render(SiteBuildHooks hooks, Model::MyVorletModel *site)
{
    co_return co_await SiteRender::savePublic(*site, hooks);
}

QCoro::Task<Result<>> buildArticle(SiteBuildHooks hooks, Model::MyArticleModel *article)
{
    co_return co_await ArticleBuild::savePublic(*article, hooks, {});
}

Result<> copyTemplateAssets(const SiteBuildHooks &hooks, Model::MyVorletModel &site)
{
    const std::shared_ptr<const Template> chosen = hooks.templateNamed(site.record().templateName);
    // `chosen` holds the template for the length of the copy; the pointer passed is null when the
    // hooks find none.
    return SiteFiles::copyTemplateAssets(site, chosen.get());
}

Result<> copyTemplateSettings(const SiteBuildHooks &hooks, const Model::MyVorletModel &site)
{
    const std::shared_ptr<const Template> chosen = hooks.templateNamed(site.record().templateName);
    return SiteFiles::copyTemplateSettings(site, chosen.get());
}

std::optional<QMap<QString, TemplateSetting>> declaredTemplateSettings(const SiteBuildHooks &hooks,
                                                                       const Model::MyVorletModel &site)
{
    const std::shared_ptr<const Template> chosen = hooks.templateNamed(site.record().templateName);
    // Empty in two cases: no template was found, or the template has no settings of its own.
    return chosen ? chosen->settings : std::nullopt;
}

void toggleToDo(SiteBuildHooks hooks, Model::MyArticleModel *article, const QString &itemId)
{
    // The hooks move into the callable, which then needs only the article and does not depend on
    // this function's locals.
    Publish::toggleToDo(article, itemId, std::bind_front(&buildArticle, std::move(hooks)));
}

} // namespace Vorlet::Render::SiteWork
