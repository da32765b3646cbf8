#include "vorletzevoappdelegate.h"

#include "appcommands.h"
#include "quitalertdialog.h"
#include "tr.h"
#include "vorletupdater.h"

#include <model/myvorletmodel.h>
#include <platform/debugprint.h>
#include <publish/vorletstatusmanager.h>
#include <store/vorletstore.h>

#include <QFileInfo>
#include <QSettings>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

OpenedFilesRoute routeOpenedFiles(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return OpenedFilesRoute::Nothing;
    const QString name = files.constFirst().fileName();
    if (name.endsWith(u".vorlet"_s) || name.endsWith(u".site"_s))
        return OpenedFilesRoute::SiteBundle;
    if (name.endsWith(u".post"_s))
        return OpenedFilesRoute::ArticlePackages;
    return OpenedFilesRoute::QuickShare;
}

VorletZevoAppDelegate::VorletZevoAppDelegate(AppCommands &commands, VorletUpdater &updater, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_updater(updater)
{
}

void VorletZevoAppDelegate::willFinishLaunching()
{
    // Windows never merge into tabs here; the full-screen switch is kept for the settings.
    QSettings().setValue(QString::fromLatin1(fullScreenMenuItemKey), false);
}

void VorletZevoAppDelegate::didFinishLaunching()
{
    // The desktop's notification service asks no permission: notices are shown as they come.
    m_updater.checkForUpdatesInBackground();
}

// Handed-over files are read only when they are plain files or folders (packages are folders):
// a FIFO, socket or device would make the reader wait or read without end. Paths that do not
// exist go on, for their import to say so.
static QList<QUrl> withoutSpecialFiles(const QList<QUrl> &files, QStringList &refused)
{
    QList<QUrl> kept;
    for (const QUrl &url : files) {
        const QFileInfo info(url.toLocalFile());
        if (url.isLocalFile() && info.exists() && !info.isFile() && !info.isDir())
            refused.append(info.fileName());
        else
            kept.append(url);
    }
    return kept;
}

void VorletZevoAppDelegate::openFiles(const QList<QUrl> &handedOver)
{
    // Each file is looked at here and again by its import: a list longer than anyone opens by
    // hand is refused whole, before the window waits on it.
    if (handedOver.size() > maximumOpenedFiles) {
        m_commands.store().showAlert(Tr::tr("Failed to Open Files"),
                                     Tr::tr("%1 files were handed over at once; at most %2 can be opened together.")
                                         .arg(handedOver.size())
                                         .arg(maximumOpenedFiles));
        return;
    }
    QStringList refused;
    const QList<QUrl> files = withoutSpecialFiles(handedOver, refused);
    if (!refused.isEmpty())
        m_commands.store().showAlert(Tr::tr("Failed to Open Files"),
                                     Tr::tr("\"%1\" cannot be opened: only plain files and folders can, not pipes, "
                                            "sockets or devices.").arg(refused.join(u"\", \""_s)));
    switch (routeOpenedFiles(files)) {
    case OpenedFilesRoute::Nothing:
        return;
    case OpenedFilesRoute::SiteBundle: {
        const QString bundle = files.constFirst().toLocalFile();
        QMetaObject::invokeMethod(
            this, [this, bundle] { (void)m_commands.importSiteBundle(bundle); }, Qt::QueuedConnection);
        return;
    }
    case OpenedFilesRoute::ArticlePackages:
        importPosts(files);
        return;
    case OpenedFilesRoute::QuickShare:
        QMetaObject::invokeMethod(
            this, [this, files] { startQuickPost(m_commands.services(), m_commands.store(), files, m_window); },
            Qt::QueuedConnection);
        return;
    }
}

QCoro::Task<> VorletZevoAppDelegate::importPosts(QList<QUrl> files)
{
    QPointer<VorletZevoAppDelegate> self(this);
    ShellServices &services = m_commands.services();
    const Result<> imported = co_await services.importArticlePackages(files, true);
    if (imported || !self)
        co_return;
    debugPrint(u"failed to import posts: "_s + imported.error().message);
    m_commands.store().showAlert(Tr::tr("Failed to Import Posts"), postImportFailureMessage(imported.error(), false));
}

void VorletZevoAppDelegate::installQuitGuard(Publish::VorletStatusManager &statusManager, QWidget *window)
{
    m_window = window;
    m_commands.setWindow(window);
    Store::VorletStore &store = m_commands.store();
    ShellServices &services = m_commands.services();
    Publish::VorletStatusManager::Hooks hooks;
    hooks.busySites = [&store] { return store.busySiteCount(); };
    hooks.publishingFolders = services.publishingFolders;
    hooks.stopApiServer = services.stopApiServer;
    QPointer<QWidget> parent(window);
    hooks.runAlert = [parent] { return Publish::runQuitAlert(parent); };
    hooks.requestAttention = [] { Publish::requestQuitAttention(); };
    statusManager.setHooks(std::move(hooks));
    statusManager.updateStatus();
}

} // namespace Vorlet::App
