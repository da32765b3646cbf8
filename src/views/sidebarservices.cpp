/*
 * Builds the sidebar's table of functions with the library's own implementations of saving,
 * deleting, rendering, exporting and starting programs. Each entry is a lambda without captures,
 * so the shared node, gateway state and template store are looked up at the moment of a call, not
 * while the table is built. Entries not assigned here, such as `rebuild`, `openMedia` and the
 * sheet makers, stay empty and have to be set before they are called, since an empty std::function
 * throws.
 */
#include "sidebarservices.h"

#include "desktopopener.h"
#include "openpanel.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/ipfspublishingnode.h>
#include <publish/myarticlelifecycle.h>
#include <publish/myvorletlifecycle.h>
#include <render/site/articlebuild.h>
#include <render/site/sitebuildhooks.h>
#include <render/site/siterender.h>
#include <publish/myvorletservices.h>
#include <render/template.h>
#include <render/templatestore/templatestore.h>
#include <store/articlepackage.h>
#include <store/sitebackup.h>

#include <QProcess>
#include <QStandardPaths>

namespace Vorlet::Views {

SidebarServices SidebarServices::defaults()
{
    SidebarServices services;
    services.deleteSite = [](Model::MyVorletModel &site) { return Publish::deleteMyVorlet(site, Publish::IPFSPublishingNode::shared()); };
    services.exportBackup = [](const Model::MyVorletModel &site, const QString &folder) {
        return Store::SiteBackup::exportBackup(site, folder, false, true, Store::BackupNode(),
                                               [](const QString &bundle) { DesktopOpener::revealFile(bundle); });
    };
    services.gateway = [] { return Ipfs::IPFSState::shared().getGateway(); };
    services.startProgram = [](const QString &program, const QStringList &arguments, const QString &folder) {
        // Only the start is reported: the detached program's own exit code does not come back
        // here.
        return QProcess::startDetached(program, arguments, folder);
    };
    services.findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    services.renderSite = [](Model::MyVorletModel *site) {
        return Render::SiteRender::savePublic(*site, Render::SiteBuildHooks::defaults());
    };
    services.saveArticle = [](const Model::MyArticleModel &article) { return Publish::saveMyArticle(article); };
    services.saveSite = [](const Model::MyVorletModel &site) { return Publish::saveMyVorlet(site); };
    services.removeArticle = [](Model::MyArticleModel &article) { Render::ArticleBuild::remove(article); };
    // The return type is spelled out because the lambda returns both std::nullopt and a folder,
    // from which no common type can be deduced.
    services.siteTemplate = [](const Model::MyVorletModel &site) -> std::optional<SiteTemplateFolder> {
        // Holding the shared pointer keeps the template alive while its path and settings are
        // read.
        const std::shared_ptr<const Render::Template> found =
            Render::TemplateStore::shared().templateNamed(site.record().templateName);
        if (!found)
            return std::nullopt;
        // A template with an empty settings object gives its path and false, the same flag as one
        // with no settings at all.
        return SiteTemplateFolder{found->path(), found->settings && !found->settings->isEmpty()};
    };
    // "Save as Post Data File": the package goes into a folder the user chooses and is shown
    // there in the file viewer.
    services.exportArticle = [](Model::MyArticleModel *article, QWidget *parent) -> Result<QString> {
        if (!article)
            return QString();
        const QStringList chosen = OpenPanel::run(
            parent, {Tr::tr("Choose Directory to Export ") + Tr::tr("Post"), Tr::tr("Export"), false, true, {}, {}, {}});
        // Closing the panel without a choice ends here with an empty path and no error, before
        // anything is written.
        if (chosen.isEmpty())
            return QString();
        const Result<QString> package = Store::ArticlePackage::exportArticle(*article, chosen.constFirst(), true);
        // Only a package that was written is revealed; a failed export passes its error on to the
        // caller unchanged.
        if (package)
            DesktopOpener::revealFile(*package);
        return package;
    };
    return services;
}

} // namespace Vorlet::Views
