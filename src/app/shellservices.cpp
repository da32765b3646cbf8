#include "shellservices.h"

#include "tr.h"

#include <folders/vorletpublishedservicestore.h>
#include <media/KQMediaView/kqmediamanager.h>
#include <model/myvorletmodel.h>
#include <render/site/sitebuildhooks.h>
#include <render/site/siterebuild.h>
#include <render/site/siterender.h>
#include <render/templatestore/templatestore.h>
#include <store/sitebackup.h>
#include <store/vorletstore.h>

#include <QMimeData>
#include <QMessageBox>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

QList<QUrl> postFilesIn(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QMimeDatabase types;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QMimeType type = types.mimeTypeForFile(url.toLocalFile());
        if (type.name().startsWith(u"image/"_s) || type.name().startsWith(u"video/"_s)
            || type.inherits(u"application/pdf"_s))
            files.append(url);
    }
    return files;
}

static QCoro::Task<Result<>> rebuildWithDefaults(Model::MyVorletModel *site)
{
    const Result<Render::SiteRebuild::Summary> summary =
        co_await Render::SiteRebuild::rebuild(*site, Render::SiteBuildHooks::defaults());
    if (!summary)
        co_return fail(summary.error());
    co_return Result<>{};
}

static QCoro::Task<Result<>> renderWithDefaults(Model::MyVorletModel *site)
{
    Result<> rendered = co_await Render::SiteRender::savePublic(*site, Render::SiteBuildHooks::defaults());
    co_return rendered;
}

static QCoro::Task<Result<>> articleImportStandIn(QList<QUrl>, bool)
{
    co_return fail(VorletError::ImportVorletArticleError, ErrorCode::Unsupported,
                   Tr::tr("Post packages cannot be imported in this version."));
}

void startQuickPost(ShellServices &services, Store::VorletStore &store, const QList<QUrl> &files, QWidget *window)
{
    const Result<> prepared = services.prepareQuickShare
                                  ? services.prepareQuickShare(files)
                                  : fail(ErrorCode::Unsupported, Tr::tr("Quick posts cannot be made in this version."));
    if (prepared) {
        store.setIsQuickSharing(true);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, Tr::tr("Failed to Create Post"), Tr::tr("Failed to Create Post"),
                                QMessageBox::NoButton, window);
    box->setInformativeText(prepared.error().message);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

ShellServices ShellServices::defaults()
{
    ShellServices services;
    services.importSiteBundle = [](const QString &bundlePath, bool siteExtension, Store::VorletStore &into) {
        QList<Model::MyVorletModel *> known = into.myVorlets();
        known.append(into.myArchivedVorlets());
        return Store::SiteBackup::importBackup(bundlePath, siteExtension, known, renderWithDefaults);
    };
    services.importArticlePackages = articleImportStandIn;
    services.rebuildSite = rebuildWithDefaults;
    services.sidebar = Views::SidebarServices::defaults();
    services.sidebar.rebuild = rebuildWithDefaults;
    services.sidebar.openMedia = [](const QStringList &files, const QString &title, const QUuid &id, const QSize &size) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        Media::KQMediaManager::shared().openMixed(urls, title, id, size.isValid() ? QSizeF(size) : QSizeF(0, 0));
    };
    services.sidebar.closeMedia = [](const QUuid &id) { Media::KQMediaManager::shared().close(id); };
    services.prepareQuickShare = [](const QList<QUrl> &) -> Result<> {
        return fail(ErrorCode::Unsupported, Tr::tr("Quick posts cannot be made in this version."));
    };
    // The application makes the folder store at start; before that there is nothing to count.
    services.publishingFolders = [] {
        const Folders::VorletPublishedServiceStore *folders = Folders::VorletPublishedServiceStore::sharedIfMade();
        return folders ? int(folders->publishingFolders().size()) : 0;
    };
    services.reloadPublishedFolders = [] {
        if (Folders::VorletPublishedServiceStore *folders = Folders::VorletPublishedServiceStore::sharedIfMade())
            folders->loadPublishedFolders();
    };
    services.reloadTemplates = [] { return Render::TemplateStore::shared().load(); };
    return services;
}

} // namespace Vorlet::App
