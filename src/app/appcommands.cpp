/*
 * Turns menu commands into work for the shell services and puts the outcome into the store. An
 * import runs from a file panel to a service call; a failure then raises the store's alert, and an
 * imported site joins the store's list and becomes the selection. Post imports and rebuilds are
 * coroutines that may resume after this object is destroyed, so they hold guarded pointers across
 * the wait. A failed rebuild is printed and, unless it was cancelled, noted on the site. The
 * writer commands ask for the active writer window at each call.
 */
#include "appcommands.h"

#include "tr.h"
#include "vorletappdelegate.h"
#include "vorletupdater.h"

#include <model/ipfsgateway.h>
#include <model/myvorletmodel.h>
#include <platform/debugprint.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/vorletstore.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>

#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

// A missing setting reads as an empty string, so unset and blank both give the fallback. A stored
// value that strict parsing rejects does not: it comes back as an invalid QUrl, which openLink()
// ignores.
static QUrl urlSetting(const char *key, const QString &fallback)
{
    const QString stored = QSettings().value(QString::fromLatin1(key)).toString();
    return QUrl(stored.isEmpty() ? fallback : stored, QUrl::StrictMode);
}

QUrl AppCommands::homePage()
{
    return urlSetting("VorletSettingsHomePageKey",
                      Store::VorletStore::isTindrelEdition() ? u"https://tindrel.site"_s : u"https://vorlet.net"_s);
}

QUrl AppCommands::communityLink()
{
    return urlSetting("VorletSettingsCommunityLinkKey", Store::VorletStore::isTindrelEdition()
                                                            ? u"https://discord.gg/tindrel"_s
                                                            : u"https://discord.gg/vorlet"_s);
}

// Only the publishing error gets a sentence of its own, worded by whether the import came from the
// menu; other errors keep the message they carry.
QString postImportFailureMessage(const Error &error, bool fromMenu)
{
    if (error.kind == VorletError::ImportVorletArticlePublishingError)
        return (fromMenu ? Tr::tr("%1 is publishing progress, please try again later.")
                         : Tr::tr("%1 is in publishing progress, please try again later."))
            .arg(Model::IPFSGateways::editionName());
    return error.message;
}

AppCommands::AppCommands(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState,
                         VorletUpdater &updater, ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_menuState(menuState)
    , m_updater(updater)
    , m_services(services)
{
}

void AppCommands::openIPFSResource()
{
    VorletAppDelegate::shared().showWindow(VorletAppDelegate::Slot::OpenIPFSResourceWindow,
                                           m_services.makeOpenIPFSResourceWindow);
}

void AppCommands::importPosts()
{
    const QStringList chosen = Views::OpenPanel::run(
        m_window, {Tr::tr("Choose Posts to Import"), Tr::tr("Import"), true, false, {u".post"_s}, {}, {}});
    // An empty list means that nothing was chosen, which ends the command without an alert.
    if (chosen.isEmpty())
        return;
    QList<QUrl> packages;
    for (const QString &path : chosen)
        packages.append(QUrl::fromLocalFile(path));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    importPostPackages(packages);
}

// The list is taken by value so that it lives in the coroutine's frame; the caller's local list is
// gone once the first wait suspends.
QCoro::Task<> AppCommands::importPostPackages(QList<QUrl> packages)
{
    // Members may be touched after the wait only if this guard still holds, since the object can
    // be destroyed while the import runs.
    QPointer<AppCommands> self(this);
    const Result<> imported = co_await m_services.importArticlePackages(packages, true);
    if (!imported && self)
        m_store.showAlert(Tr::tr("Failed to Import Posts"), postImportFailureMessage(imported.error(), true));
}

void AppCommands::importSite()
{
    const bool tindrel = Store::VorletStore::isTindrelEdition();
    const QStringList chosen = Views::OpenPanel::run(
        m_window, {tindrel ? Tr::tr("Choose Tindrel Site to Import") : Tr::tr("Choose Vorlet Data to Import"),
                   Tr::tr("Import"), false, false, {u".vorlet"_s, u".site"_s}, {}, {}});
    if (chosen.isEmpty())
        return;
    // The path is copied into the queued call because the list of choices ends with this function.
    // The call is bound to this object and is dropped if the object goes first. Its result is
    // ignored, as importSiteBundle() raises the alert itself.
    const QString bundle = chosen.constFirst();
    // A turn of the event loop first, so the panel is gone before the import's alert.
    QMetaObject::invokeMethod(this, [this, bundle] { (void)importSiteBundle(bundle); }, Qt::QueuedConnection);
}

// A failure is both shown and returned, so a caller must not raise a second alert for it.
Result<> AppCommands::importSiteBundle(const QString &bundlePath)
{
    // Both endings are this program's own bundles: the ending tells which form is read.
    const bool siteExtension = bundlePath.endsWith(u".site"_s);
    Result<Model::MyVorletModel *> site = m_services.importSiteBundle(bundlePath, siteExtension, m_store);
    if (!site) {
        m_store.showAlert(Store::VorletStore::isTindrelEdition() ? Tr::tr("Failed to Import Site")
                                                                 : Tr::tr("Failed to Import Vorlet"),
                          site.error().message);
        return fail(site.error());
    }
    Model::MyVorletModel *imported = *site;
    // The site joins the list before it is selected. In the other order a first import would
    // select it while the list is still empty, and AppContentViewModel::content() would answer
    // CreateFirstSite for that change.
    m_store.changeMyVorlets([imported](QList<Model::MyVorletModel *> &sites) { sites.prepend(imported); });
    m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(imported));
    return {};
}

void AppCommands::rebuildActiveSite()
{
    if (Model::MyVorletModel *site = m_menuState.activeMyVorlet())
        rebuild(site);
}

QCoro::Task<> AppCommands::rebuild(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return;
    // Name and id are copied before the wait, so the failure can be printed even if the site is
    // deleted meanwhile.
    const QString name = site->name();
    const QString id = site->idString();
    // Noting the failure needs both this object and the site alive after the wait; the print needs
    // neither.
    QPointer<AppCommands> self(this);
    const Result<> rebuilt = co_await m_services.rebuildSite(site.data());
    if (rebuilt)
        co_return;
    // The site's name and id only: its record holds credentials.
    debugPrint(u"failed to rebuild vorlet: "_s + name + u" ("_s + id + u"), error: "_s + rebuilt.error().message);
    // The menu item has no alert of its own: the failure shows on the site's row, as the site
    // menu's rebuild does (one skipped because a rebuild runs is none).
    if (self && site && rebuilt.error().code != ErrorCode::Cancelled)
        m_store.notePublishFailure(*site, rebuilt.error().message);
}

void AppCommands::checkForUpdates()
{
    if (m_updater.canCheckForUpdates())
        m_updater.checkForUpdates();
}

// Drops empty addresses and those that strict parsing refused, such as a malformed setting behind
// homePage().
void AppCommands::openLink(const QUrl &url)
{
    if (url.isValid() && !url.isEmpty())
        Views::DesktopOpener::open(url);
}

void AppCommands::sendFromActiveWriter()
{
    if (QObject *writer = m_menuState.activeWriterWindow(); writer)
        m_services.send(writer);
}

void AppCommands::insertEmoji()
{
    if (QObject *writer = m_menuState.activeWriterWindow(); writer)
        m_services.insertEmoji(writer);
}

void AppCommands::attachToActiveWriter(ShellServices::AttachmentKind kind)
{
    if (QObject *writer = m_menuState.activeWriterWindow(); writer)
        m_services.attach(writer, kind);
}

void AppCommands::removeAttachments()
{
    if (QObject *writer = m_menuState.activeWriterWindow(); writer)
        m_services.removeAttachments(writer);
}

} // namespace Vorlet::App
