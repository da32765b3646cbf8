#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Views {

// The folder and settings of a site's template, as the site menu needs them.
struct SiteTemplateFolder
{
    QString path;             // the template's folder
    bool hasSettings = false; // it declares at least one setting
};

// A draft of a new post of a site, as the site menu offers it.
struct SiteDraft
{
    QString id;    // the draft's id
    QString label; // its title, or its date when it has none
};

// What the sidebar, its rows and the post grid call of their neighbours: the library's
// publishing, deleting and export, the desktop's programs and the sheets of other parts. The
// application's composition fills every entry (App::composeSidebarServices).
struct SidebarServices
{
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> rebuild;
    // Removes the site's folders and its key; on failure nothing is to be taken off the list.
    std::function<Result<>(Model::MyVorletModel &site)> deleteSite;
    // Writes the backup bundle into the folder; FileExistsError when one of that name is there.
    std::function<Result<QString>(const Model::MyVorletModel &site, const QString &folder)> exportBackup;
    // The template the site uses, when the template list knows it.
    std::function<std::optional<SiteTemplateFolder>(const Model::MyVorletModel &site)> siteTemplate;
    // The site's drafts of new posts, and the writer opened on one of them.
    std::function<QList<SiteDraft>(const Model::MyVorletModel &site)> siteDrafts;
    std::function<void(Model::MyVorletModel &site, const QString &draftId)> openDraft;
    // The aggregation's batch delete of the posts pulled in from one source domain.
    std::function<void(Model::MyVorletModel *site, const QString &domain)> batchDeleteFrom;
    // The local gateway, "http://127.0.0.1:<port>".
    std::function<QString()> gateway;
    // Starts a program with arguments (never through a shell); false when it could not start.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)> startProgram;
    // Finds a program on the PATH; empty when missing.
    std::function<QString(const QString &name)> findProgram;

    // --- the post grid ------------------------------------------------------------------------
    // Opens the writer window of the post (the writer registry); an error: it could not.
    std::function<Result<>(Model::MyArticleModel *article)> editArticle;
    // The media viewer: the files of a post in one window of that size (0 by 0: its own).
    std::function<void(const QStringList &files, const QString &title, const QUuid &id, const QSize &size)> openMedia;
    std::function<void(const QUuid &id)> closeMedia;
    // Renders the site's public pages again.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> renderSite;
    std::function<Result<>(const Model::MyArticleModel &article)> saveArticle;
    std::function<Result<>(const Model::MyVorletModel &site)> saveSite;
    // Removes the post's files and takes it off its site's list (the post is gone after it).
    std::function<void(Model::MyArticleModel &article)> removeArticle;
    // The edition's post package, saved into a folder: the package's path, empty when the user
    // chose no folder. (Handing it to a nearby device is left out: this desktop has no service
    // for it.)
    std::function<Result<QString>(Model::MyArticleModel *article, QWidget *parent)> exportArticle;

    // The node's status popover on the sidebar's node state (the IPFS tools build it).
    std::function<QWidget *(Ipfs::IPFSState &state, bool isDaemonOnline)> makeStatusView;
    // The sheets the sidebar presents on the store's flags.
    std::function<QWidget *()> makeCreateVorlet;
    std::function<QWidget *(Model::MyVorletModel *site)> makeVorletInfo;
    std::function<QWidget *(Model::MyVorletModel *site)> makeVorletEdit;
    std::function<QWidget *(Model::MyVorletModel *site)> makeVorletCustomCode;
    std::function<QWidget *(Model::MyArticleModel *article)> makeArticleSettings;
    std::function<QWidget *()> makeQuickShare;
    std::function<QWidget *()> makeRebuildProgress;
    std::function<QWidget *()> makeVorletPicker;
};

} // namespace Vorlet::Views
