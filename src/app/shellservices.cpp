#include "shellservices.h"

#include "tr.h"

#include <aggregation/aggregationservices.h>
#include <aggregation/aggregatedposts.h>
#include <folders/vorletpublishedservicestore.h>
#include <ipfs/ipfsstate.h>
#include <media/KQMediaView/kqmediamanager.h>
#include <model/myvorletmodel.h>
#include <render/site/sitebuildhooks.h>
#include <render/site/siterebuild.h>
#include <render/site/siterender.h>
#include <render/templatestore/templatestore.h>
#include <store/sitebackup.h>
#include <store/vorletstore.h>
#include <views/aggregationsettings.h>
#include <writer/writerstore.h>
#include <model/myarticlemodel.h>
#include <writer/draftmodel.h>
#include <writer/droppedfiles.h>
#include <writer/vorletquickshareviewmodel.h>
#include <writer/writerwindow.h>
#include <tools/ipfsopenwindow.h>
#include <tools/ipfsstatusview.h>

#include <QLocale>
#include <QMessageBox>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

QList<QUrl> postFilesIn(const QMimeData *data)
{
    return Writer::DroppedFiles::postFiles(data);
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
    services.rebuildSite = rebuildWithDefaults;
    services.prepareQuickShare = [](const QList<QUrl> &files) {
        return Writer::VorletQuickShareViewModel::shared().prepareFiles(files);
    };
    services.offerQuickShareSites = [](const QList<Model::MyVorletModel *> &sites, const QUuid &selected) {
        Writer::VorletQuickShareViewModel &composer = Writer::VorletQuickShareViewModel::shared();
        composer.setMyVorlets(sites);
        composer.setSelectedVorletID(selected);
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
    services.makeAggregationSettings = [](Model::MyVorletModel *site) -> QWidget * {
        return new Views::AggregationSettings(site,
                                              Aggregation::AggregationServices::defaults(Store::VorletStore::shared()));
    };
    // The Writer menu acts on the key writer window.
    services.send = [](QObject *writer) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            (void)window->send();
    };
    services.insertEmoji = [](QObject *writer) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            window->insertEmoji();
    };
    services.attach = [](QObject *writer, AttachmentKind kind) {
        if (auto *window = qobject_cast<Writer::WriterWindow *>(writer))
            kind == AttachmentKind::Photo   ? window->attachPhoto()
            : kind == AttachmentKind::Video ? window->attachVideo()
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
    services.sidebar = Views::SidebarServices::defaults();
    services.sidebar.rebuild = rebuildWithDefaults;
    services.sidebar.editArticle = [](Model::MyArticleModel *article) -> Result<> {
        return Writer::WriterStore::shared().editArticle(*article);
    };
    services.sidebar.siteDrafts = [](const Model::MyVorletModel &site) {
        QList<Views::SiteDraft> list;
        for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
            const auto *draft = qobject_cast<const Writer::DraftModel *>(object);
            if (!draft)
                continue;
            const QString title = draft->title().trimmed();
            list.append({draft->idString(),
                         title.isEmpty() ? QLocale().toString(draft->date().toLocalTime(), QLocale::ShortFormat) : title});
        }
        return list;
    };
    services.sidebar.openDraft = [](Model::MyVorletModel &site, const QString &draftId) {
        for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
            if (auto *draft = qobject_cast<Writer::DraftModel *>(object); draft && draft->idString() == draftId)
                Writer::WriterStore::shared().openWriter(draft);
        }
    };
    services.sidebar.batchDeleteFrom = [](Model::MyVorletModel *site, const QString &domain) {
        Store::VorletStore &store = Store::VorletStore::shared();
        const QPointer<Model::MyVorletModel> guarded(site);
        store.finishSiteAction(u"Deleting the posts from "_s + domain, guarded,
                               Aggregation::AggregatedPosts::deleteAggregatedPosts(
                                   guarded, domain, Aggregation::AggregationServices::defaults(store)));
    };
    services.makeOpenIPFSResourceWindow = [] { return new Tools::IPFSOpenWindow(Ipfs::IPFSState::shared()); };
    services.sidebar.openMedia = [](const QStringList &files, const QString &title, const QUuid &id, const QSize &size) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        Media::KQMediaManager::shared().openMixed(urls, title, id, size.isValid() ? QSizeF(size) : QSizeF(0, 0));
    };
    services.sidebar.closeMedia = [](const QUuid &id) { Media::KQMediaManager::shared().close(id); };
    services.sidebar.makeStatusView = [](Ipfs::IPFSState &state, bool) -> QWidget * {
        return Tools::IPFSStatusView::make(state);
    };
    return services;
}

} // namespace Vorlet::App
