#pragma once

#include "sidebarservices.h"

#include <platform/result.h>
#include <store/articlepackage.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace Vorlet::Render {
class Template;
}

// The sidebar's own work behind its site menu, its post grid and the sheets it presents.
namespace Vorlet::Views::SidebarEntries {

using TemplateLookup = std::function<std::shared_ptr<const Render::Template>(const QString &name)>;

// The site's backup bundle into `folder`, shown there in the file viewer.
[[nodiscard]] Result<QString> exportBackup(const Model::MyVorletModel &site, const QString &folder);
// The folder of the site's template (the one `templateNamed` finds), or nothing.
std::optional<SiteTemplateFolder> siteTemplate(const TemplateLookup &templateNamed, const Model::MyVorletModel &site);
// "Save as Post Data File": the package goes into a folder the user chooses and is shown there
// in the file viewer; nothing chosen gives an empty path.
[[nodiscard]] Result<QString> exportArticle(Model::MyArticleModel *article, QWidget *parent);
bool startProgram(const QString &program, const QStringList &arguments, const QString &folder);
QString findProgram(const QString &name);
QWidget *makeRebuildProgress(Store::VorletStore &store);
// The sheet choosing the site of a post import; the import goes on into the chosen site.
QWidget *makeSitePicker(const Store::ArticleImportServices &services, Store::VorletStore &store);

} // namespace Vorlet::Views::SidebarEntries
