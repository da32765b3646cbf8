#pragma once

#include "sitebuildhooks.h"

#include <platform/result.h>
#include <render/template.h>

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

// A site's and a post's build work as the application's tables hand it on, each over the hooks
// it is given (the tables bind them in).
namespace Vorlet::Render::SiteWork {

// Every article and then the public site again, the progress shown. Its end asks for the site
// to be published (the rebuild's notice, which the store answers); publishing here as well would
// publish it twice.
[[nodiscard]] QCoro::Task<Result<>> rebuild(SiteBuildHooks hooks, Model::MyVorletModel *site);
// The same without the progress, as the store's jobs run it.
[[nodiscard]] QCoro::Task<Result<>> rebuildQuietly(SiteBuildHooks hooks, Model::MyVorletModel *site);
// The site's public pages again.
[[nodiscard]] QCoro::Task<Result<>> render(SiteBuildHooks hooks, Model::MyVorletModel *site);
[[nodiscard]] QCoro::Task<Result<>> buildArticle(SiteBuildHooks hooks, Model::MyArticleModel *article);

// The assets and the settings file of the site's template (the one `hooks` finds by the site's
// template name) into the site's folders.
[[nodiscard]] Result<> copyTemplateAssets(const SiteBuildHooks &hooks, Model::MyVorletModel &site);
[[nodiscard]] Result<> copyTemplateSettings(const SiteBuildHooks &hooks, const Model::MyVorletModel &site);
// The settings the site's template declares, or nothing without a template.
std::optional<QMap<QString, TemplateSetting>> declaredTemplateSettings(const SiteBuildHooks &hooks,
                                                                       const Model::MyVorletModel &site);

// A to-do box ticked on an own post's page: the post's text is changed, saved and built.
void toggleToDo(SiteBuildHooks hooks, Model::MyArticleModel *article, const QString &itemId);

} // namespace Vorlet::Render::SiteWork
