/*
 * Takes what the desktop hands the application, files and site links, and leads it to the right
 * import, question or view. openFiles() drops special files, picks one route for the whole list
 * and starts the work without waiting for it. openLink() puts unknown sites in a queue, and
 * askInTurn() empties it with one question at a time; m_asking, m_asked and m_waitingLinks are
 * their shared state. The coroutines hold a QPointer to the delegate and test it after waiting.
 * installQuitGuard() supplies the window that the questions and quick posts use.
 */
#include "vorletzevoappdelegate.h"

#include "appcommands.h"
#include "quitalertdialog.h"
#include "sitelink.h"
#include "tr.h"
#include "vorletupdater.h"

#include <following/followingvorletmodel.h>
#include <model/myvorletmodel.h>
#include <platform/debugprint.h>
#include <platform/nextemission.h>
#include <publish/vorletstatusmanager.h>
#include <store/vorletstore.h>
#include <views/widgets/warningalert.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

// The first name decides for the whole list, and case counts: "a.post" with "b.jpg" goes to the
// post import, "b.jpg" with "a.post" to a quick share.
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
        // QFileInfo follows symbolic links, so a link to a pipe is refused like the pipe itself,
        // while a dangling link counts as not existing and goes on. URLs that are not local are
        // kept too.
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
    // The remaining files are still opened. Of three files with one pipe, the alert names the pipe
    // and the other two are routed; if all were refused, the empty list leads to Nothing.
    if (!refused.isEmpty())
        m_commands.store().showAlert(Tr::tr("Failed to Open Files"),
                                     Tr::tr("\"%1\" cannot be opened: only plain files and folders can, not pipes, "
                                            "sockets or devices.").arg(refused.join(u"\", \""_s)));
    switch (routeOpenedFiles(files)) {
    case OpenedFilesRoute::Nothing:
        return;
    case OpenedFilesRoute::SiteBundle: {
        // Just the first entry is imported on this route; further files in the list are not used.
        const QString bundle = files.constFirst().toLocalFile();
        // Queued, so that openFiles() returns to its caller before the import begins. With this
        // object as context the call is dropped if the delegate is deleted first.
        QMetaObject::invokeMethod(
            this, [this, bundle] { (void)m_commands.importSiteBundle(bundle); }, Qt::QueuedConnection);
        return;
    }
    case OpenedFilesRoute::ArticlePackages:
        // The task is not awaited: the coroutine runs on by itself with its own copy of the list
        // and reports a failure there.
        importPosts(files);
        return;
    case OpenedFilesRoute::QuickShare:
        // The list is copied into the lambda, but m_window is read when the lambda runs, not when
        // it is queued.
        QMetaObject::invokeMethod(
            this, [this, files] { startQuickPost(m_commands.services(), m_commands.store(), files, m_window); },
            Qt::QueuedConnection);
        return;
    }
}

// True when the user agrees to follow the site `name`.
static bool agreesToFollow(QWidget *window, const QString &name)
{
    QMessageBox box(QMessageBox::Question, Views::alertWindowTitle(), Tr::tr("Follow this site?"),
                    QMessageBox::NoButton, window);
    box.setObjectName(u"followLinkQuestion"_s);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(Tr::tr("The link names the site \"%1\". Following it looks the site up on IPFS and "
                                  "adds it to the sites you follow.")
                               .arg(name));
    QPushButton *follow = box.addButton(Tr::tr("Follow"), QMessageBox::AcceptRole);
    box.addButton(Tr::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(follow);
    Views::fitLongWords(&box);
    // Runs a nested event loop, so further links can reach openLink() while the question is open.
    // They find m_asking set and only join the queue.
    box.exec();
    // Closing the box in another way than with the Follow button counts as a no.
    return box.clickedButton() == follow;
}

// The link is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<> VorletZevoAppDelegate::openLink(QString link)
{
    QPointer<VorletZevoAppDelegate> self(this);
    Store::VorletStore &store = m_commands.store();
    const Result<QString> name = SiteLink::siteName(link);
    if (!name) {
        store.showAlert(Tr::tr("Cannot Open Link"), name.error().message);
        co_return;
    }
    // A link the application was started with: the library's sites are looked at once loaded.
    if (!store.isLoaded()) {
        // The store and the delegate can both be destroyed during the wait, so both are tested
        // before either is used again.
        QPointer<Store::VorletStore> loading(&store);
        co_await nextEmission(&store, &Store::VorletStore::loaded, std::chrono::minutes(1));
        if (!loading || !self)
            co_return;
    }
    // Tested after the wait, as the lists may have changed meanwhile. A known site is simply
    // shown; a name whose question is open or still waiting is dropped, so a link clicked twice
    // asks once.
    if (showKnownSite(*name) || *name == m_asked || m_waitingLinks.contains(*name))
        co_return;
    if (m_waitingLinks.size() >= maximumWaitingLinks) {
        debugPrint(u"Too many site links wait for their question; dropping "_s + *name);
        // One alert covers a whole burst of links. The flag is reset when the queue has been
        // worked off.
        if (!m_floodTold) {
            m_floodTold = true;
            store.showAlert(Tr::tr("Too Many Links"),
                            Tr::tr("More site links were opened than can wait for their question. "
                                   "The later ones were not opened; open them again one at a time."));
        }
        co_return;
    }
    m_waitingLinks.append(*name);
    // Only one loop asks. If B and C arrive while A is being asked about, their calls add them to
    // the list and end, and the loop begun for A goes on to them.
    if (!m_asking)
        co_await askInTurn();
}

// Selects the site if the user has it, own sites before followed ones, and tells whether it did. A
// true result means that no question is needed.
bool VorletZevoAppDelegate::showKnownSite(const QString &name)
{
    Store::VorletStore &store = m_commands.store();
    for (Model::MyVorletModel *site : store.myVorlets()) {
        if (site->record().ipns == name) {
            store.setSelectedView(Store::VorletDetailViewType::myVorlet(site));
            return true;
        }
    }
    for (Store::FollowedVorlet *site : store.followingVorlets()) {
        if (site->link() == name) {
            store.setSelectedView(Store::VorletDetailViewType::followingVorlet(site));
            return true;
        }
    }
    return false;
}

QCoro::Task<> VorletZevoAppDelegate::askInTurn()
{
    QPointer<VorletZevoAppDelegate> self(this);
    // Set before the first question, so that a link arriving during it cannot start a second loop.
    m_asking = true;
    while (self && !m_waitingLinks.isEmpty()) {
        // The name leaves the list here, so m_asked has to hold it for openLink() to recognize a
        // repeat.
        m_asked = m_waitingLinks.takeFirst();
        const QString name = m_asked;
        // Followed meanwhile (by an earlier question of the same site, for instance): shown.
        if (showKnownSite(name) || !agreesToFollow(m_window, name))
            continue;
        // Following waits on a lookup, during which the store or the delegate may go; neither is
        // touched before the test that follows.
        QPointer<Store::VorletStore> alive(&m_commands.store());
        const Result<Following::FollowingVorletModel *> followed = co_await Following::FollowingVorletModel::follow(name);
        if (!alive || !self)
            co_return;
        if (!followed) {
            // Followed meanwhile: the follow has shown it.
            if (followed.error().kind != VorletError::VorletExistsError)
                alive->showAlert(Tr::tr("Cannot Follow Site"), followed.error().message);
            // A failed follow does not end the queue; the next waiting link gets its turn.
            continue;
        }
        Store::FollowedVorlet *site = *followed;
        // The site enters the list before it is selected, so the selection refers to a site the
        // store already has.
        alive->changeFollowingVorlets([site](QList<Store::FollowedVorlet *> &sites) { sites.prepend(site); });
        alive->setSelectedView(Store::VorletDetailViewType::followingVorlet(site));
    }
    // The loop also ends when the delegate is gone, and then no member may be touched. Otherwise
    // the queue is empty, and the state is reset for the next link.
    if (!self)
        co_return;
    m_asked.clear();
    m_asking = false;
    m_floodTold = false;
}

// The list is a copy that lives through the wait. Afterwards the members are used only if the
// import failed and the delegate still exists.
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

// Call it once the window exists. Until then the follow question and quick posts have no window
// from here.
void VorletZevoAppDelegate::installQuitGuard(Publish::VorletStatusManager &statusManager, QWidget *window)
{
    m_window = window;
    m_commands.setWindow(window);
    Store::VorletStore &store = m_commands.store();
    ShellServices &services = m_commands.services();
    Publish::VorletStatusManager::Hooks hooks;
    // The store is held by reference, so it must live for as long as the status manager may call
    // this hook.
    hooks.busySites = [&store] { return store.busySiteCount(); };
    // Taken from the services as they stand now, so these two must be filled in before this call.
    hooks.publishingFolders = services.publishingFolders;
    hooks.stopApiServer = services.stopApiServer;
    QPointer<QWidget> parent(window);
    QPointer<Publish::VorletStatusManager> status(&statusManager);
    // The alert may be asked for after the window or the manager is gone; the guarded pointers
    // then pass null instead of a stale address.
    hooks.runAlert = [parent, status] { return Publish::runQuitAlert(parent, status.data()); };
    hooks.requestAttention = [] { Publish::requestQuitAttention(); };
    statusManager.setHooks(std::move(hooks));
    // Comes last, so that this update already works with the hooks just set.
    statusManager.updateStatus();
}

} // namespace Vorlet::App
