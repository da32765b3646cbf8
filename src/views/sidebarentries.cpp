/*
 * Joins the sidebar's actions to the store, the file viewer, the desktop's programs and two
 * sheets. The functions keep no state: what they work on comes in as arguments, including the
 * template lookup. Failures travel back in the Result, and an empty path stands for an export that
 * did not take place.
 */
#include "sidebarentries.h"

#include "rebuildprogressview.h"
#include "storerebuildsource.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/template.h>
#include <store/backup/sitebackup.h>
#include <store/vorletstore.h>
#include <views/sheets/importarticlessitepicker.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/tr.h>

#include <QProcess>
#include <QStandardPaths>

namespace Vorlet::Views::SidebarEntries {

Result<QString> exportBackup(const Model::MyVorletModel &site, const QString &folder)
{
    return Store::SiteBackup::exportBackup(site, folder, false, true, Store::BackupNode(),
                                           [](const QString &bundle) { DesktopOpener::revealFile(bundle); });
}

std::optional<SiteTemplateFolder> siteTemplate(const TemplateLookup &templateNamed, const Model::MyVorletModel &site)
{
    const std::shared_ptr<const Render::Template> found = templateNamed(site.record().templateName);
    if (!found)
        return std::nullopt;
    // Settings that are present but empty count as none, so the flag is true only with at least
    // one setting.
    return SiteTemplateFolder{found->path(), found->settings && !found->settings->isEmpty()};
}

Result<QString> exportArticle(Model::MyArticleModel *article, QWidget *parent)
{
    if (!article)
        return QString();
    const QStringList chosen = OpenPanel::run(
        parent, {Tr::tr("Choose Directory to Export ") + Tr::tr("Post"), Tr::tr("Export"), false, true, {}, {}, {}});
    // A cancelled panel is a success with an empty path, so callers must check the path as well as
    // the error.
    if (chosen.isEmpty())
        return QString();
    const Result<QString> package = Store::ArticlePackage::exportArticle(*article, chosen.constFirst(), true);
    if (package)
        DesktopOpener::revealFile(*package);
    return package;
}

bool startProgram(const QString &program, const QStringList &arguments, const QString &folder)
{
    // The program runs detached and outlives this application; the result only tells whether it
    // started.
    return QProcess::startDetached(program, arguments, folder);
}

QString findProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

QWidget *makeRebuildProgress(Store::VorletStore &store)
{
    return new RebuildProgressView(storeRebuildSource(store));
}

QWidget *makeSitePicker(const Store::ArticleImportServices &services, Store::VorletStore &store)
{
    // The callback runs after this function has returned: it holds its own copy of the services
    // but only a reference to the store, which must outlive the picker.
    return new ImportArticlesSitePicker(store, [&store, services](Model::MyVorletModel *site) {
        Store::ArticlePackage::chooseSite(store, site, services);
    });
}

} // namespace Vorlet::Views::SidebarEntries
