#pragma once

#include <platform/result.h>
#include <views/sidebarservices.h>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

class QMimeData;
class QWidget;

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

// What the shell calls of the parts that others build: the imports, quick share, the writer's
// commands, the sheets and panes of other subsystems, published folders, the local API and
// templates. defaults() wires every entry to the subsystem that does the work; a test replaces
// only what lies outside what it checks.
struct ShellServices
{
    // --- imports ---------------------------------------------------------------------------
    // A site backup bundle read as a new own site, saved to the library, not in the store yet.
    std::function<Result<Model::MyVorletModel *>(const QString &bundlePath, bool siteExtension,
                                                 Store::VorletStore &store)>
        importSiteBundle;
    // Article packages (".post" folders when `postExtension`, else ".article") imported into a
    // site the import chooses; ImportVorletArticlePublishingError while that site publishes.
    // Unset: the shell imports them into its store's sites (with the site picker for two or more).
    std::function<QCoro::Task<Result<>>(QList<QUrl> packages, bool postExtension)> importArticlePackages;
    // Re-renders every article of the site and then its public files.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> rebuildSite;

    // --- quick share ---------------------------------------------------------------------
    // Prepares the quick-share composer with the files (a draft in the last chosen site).
    std::function<Result<>(const QList<QUrl> &files)> prepareQuickShare;
    // Offers the sites to the composer and preselects one (remembered as the last choice).
    std::function<void(const QList<Model::MyVorletModel *> &sites, const QUuid &selected)> offerQuickShareSites;
    // The drop on the main window's content: whether it is taken, and taking it. Unset: local
    // pictures, PDF documents and movies go to prepareQuickShare, unless the composer is open.
    std::function<bool(const QMimeData *data)> canAcceptDrop;
    std::function<bool(const QMimeData *data)> performDrop;

    // --- writer windows (the key writer window is the object the menu state holds) ------------
    std::function<void(QObject *writer)> send;
    std::function<void(QObject *writer)> insertEmoji;
    enum class AttachmentKind { Photo, Video, Audio };
    std::function<void(QObject *writer, AttachmentKind kind)> attach;
    std::function<bool(QObject *writer)> hasAttachments;
    std::function<void(QObject *writer)> removeAttachments;

    // --- windows, sheets and panes of other parts ------------------------------------------
    std::function<QWidget *(Store::VorletStore &store)> makeSidebar;
    // What the sidebar and the post grid call: publishing, deleting, export, the desktop's
    // programs and their sheets. The three sheets below fill in its unset ones.
    Views::SidebarServices sidebar;
    // The sheets the sidebar presents on the store's flags: the new-site sheet, the selected
    // site's information and the quick-share composer. Unset: the plain sidebar says that the
    // build has none.
    std::function<QWidget *()> makeCreateVorlet;
    std::function<QWidget *(Model::MyVorletModel *site)> makeVorletInfo;
    std::function<QWidget *()> makeQuickShare;
    // The selected own site's settings and custom code, and the selected own article's settings.
    std::function<QWidget *(Model::MyVorletModel *site)> makeSiteSettings;
    std::function<QWidget *(Model::MyVorletModel *site)> makeCustomCode;
    std::function<QWidget *(Model::MyArticleModel *article)> makeArticleSettings;
    std::function<QWidget *(Model::MyVorletModel *site)> makeMintSettings;
    std::function<QWidget *(Model::MyVorletModel *site)> makeAggregationSettings;
    std::function<QWidget *()> makeApiSettingsPane;
    std::function<QWidget *()> makeOpenIPFSResourceWindow;

    // --- library switch and quitting -------------------------------------------------------
    std::function<Result<>()> reloadTemplates;
    std::function<void()> reloadPublishedFolders;
    // Published folders being published now (they hold up quitting outside "Tindrel").
    std::function<int()> publishingFolders;
    // Stops the local HTTP API server; not awaited.
    std::function<void()> stopApiServer;

    // The site import through the backup library, the site rebuild and the plain drop of files
    // for a post; the shell fills in what needs its store.
    static ShellServices defaults();
};

// The local files of a drop of the kinds a post starts from: pictures, PDF documents, movies.
QList<QUrl> postFilesIn(const QMimeData *data);

// A quick post from files: the composer prepared with them and raised, or, when that fails,
// the warning "Failed to Create Post" over `window` (window-modal, so it may come from a drop).
void startQuickPost(ShellServices &services, Store::VorletStore &store, const QList<QUrl> &files,
                    QWidget *window);

} // namespace Vorlet::App
