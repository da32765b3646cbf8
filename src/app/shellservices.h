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
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

// What the shell calls of the parts that others build: the imports, quick share, the writer's
// commands, the sheets and panes of other subsystems, published folders, the local API and
// templates. composeServices() (composeservices.h) fills every entry with the subsystem that
// does the work; the shell and its windows take the table as they are given it.
struct ShellServices
{
    // --- imports ---------------------------------------------------------------------------
    // A site backup bundle read as a new own site, saved to the library, not in the store yet.
    std::function<Result<Model::MyVorletModel *>(const QString &bundlePath, bool siteExtension,
                                                 Store::VorletStore &store)>
        importSiteBundle;
    // Article packages (".post" folders when `postExtension`, else ".article") imported into a
    // site the import chooses (with the site picker for two or more);
    // ImportVorletArticlePublishingError while that site publishes.
    std::function<QCoro::Task<Result<>>(QList<QUrl> packages, bool postExtension)> importArticlePackages;
    // Re-renders every article of the site and then its public files.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> rebuildSite;

    // --- quick share ---------------------------------------------------------------------
    // Prepares the quick-share composer with the files (a draft in the last chosen site).
    std::function<Result<>(const QList<QUrl> &files)> prepareQuickShare;
    // Offers the sites to the composer and preselects one (remembered as the last choice).
    std::function<void(const QList<Model::MyVorletModel *> &sites, const QUuid &selected)> offerQuickShareSites;

    // --- writer windows (the key writer window is the object the menu state holds) ------------
    std::function<void(QObject *writer)> send;
    std::function<void(QObject *writer)> insertEmoji;
    enum class AttachmentKind { Photo, Video, Audio };
    std::function<void(QObject *writer, AttachmentKind kind)> attach;
    std::function<bool(QObject *writer)> hasAttachments;
    std::function<void(QObject *writer)> removeAttachments;

    // --- windows, sheets and panes of other parts ------------------------------------------
    // What the sidebar and the post grid call: publishing, deleting, export, the desktop's
    // programs, and the sheets the sidebar presents on the store's flags.
    Views::SidebarServices sidebar;
    // The sheets the main window presents for the selected own site.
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
};

// The local files of a drop of the kinds a post starts from: pictures, PDF documents, movies.
QList<QUrl> postFilesIn(const QMimeData *data);

// A quick post from files: the composer prepared with them and raised, or, when that fails,
// the warning "Failed to Create Post" over `window` (window-modal, so it may come from a drop).
void startQuickPost(ShellServices &services, Store::VorletStore &store, const QList<QUrl> &files,
                    QWidget *window);

} // namespace Vorlet::App
