/*
 * Turns application events (launch, opened addresses, notification clicks, activation) into calls
 * on the services it was given and changes to the store. Each service is tested for being set
 * before its call, so a partly filled set works. A site that is followed or imported is added to
 * its list first and selected afterwards. Work that waits for a service is a coroutine, and what
 * it needs after the wait is guarded by a QPointer, since it may be gone by then.
 */
#include "fullappdelegate.h"

#include <store/followedvorlet.h>
#include <store/vorletdetailviewtype.h>
#include <store/vorletstore.h>

#include <model/articlemodel.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <platform/debugprint.h>

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

FullAppDelegate::FullAppDelegate(VorletStore &store, FullDelegateServices services, QObject *parent)
    : QObject(parent), m_store(store), m_services(std::move(services))
{}

// Denied and Ephemeral end in Nothing. Disabled alerts lead to a request even when the
// authorization is already given: Authorized with alertsDisabled gives RequestAuthorization, and
// only Authorized or Provisional with alerts on gives BecomeDelegate.
NotificationSetup FullAppDelegate::notificationSetup(const NotificationSettings &settings)
{
    using A = NotificationSettings::Authorization;
    if (settings.authorization != A::Authorized && settings.authorization != A::Provisional
        && settings.authorization != A::NotDetermined)
        return NotificationSetup::Nothing;
    if (settings.alertsDisabled || settings.authorization == A::NotDetermined)
        return NotificationSetup::RequestAuthorization;
    return NotificationSetup::BecomeDelegate;
}

// The notification set-up is applied before the first wait, so a slow migration does not hold it
// up; the update check and the wallet come after the migration has ended. A failed wallet set-up
// is only logged.
QCoro::Task<> FullAppDelegate::applicationDidFinishLaunching(NotificationSettings settings)
{
    QPointer<FullAppDelegate> self(this);
    debugPrint(u"Current notification settings: "_s + settings.description);
    if (m_services.applyNotificationSetup)
        m_services.applyNotificationSetup(notificationSetup(settings));
    if (m_services.migrateLegacyStore)
        co_await m_services.migrateLegacyStore();
    // The delegate may have been destroyed during the migration, and m_services with it.
    if (!self)
        co_return;
    if (m_services.checkForUpdatesInBackground)
        m_services.checkForUpdatesInBackground();
    // Only a Boolean true turns the wallet set-up on; a text "true" does not.
    const QVariant enabled = m_services.walletConnectV2Enabled;
    if (enabled.typeId() == QMetaType::Bool && enabled.toBool() && m_services.setupWalletConnectV2) {
        if (const Result<> ready = m_services.setupWalletConnectV2(); !ready)
            debugPrint(u"WalletConnect 2.0 Failed to prepare the connection: "_s + ready.error().message);
    }
}

// The scheme is tested before the file extensions, so a link whose last part ends in ".site" is
// still followed, not imported. The extension tests are case-sensitive, and whatever matches none
// of them goes to quick share.
QCoro::Task<> FullAppDelegate::openURLs(QList<QUrl> urls)
{
    if (urls.isEmpty())
        co_return;
    const QUrl &first = urls.first();
    const QString text = first.toString(QUrl::FullyEncoded);
    const QString last = first.fileName();
    if (text.startsWith(linkScheme)) {
        co_await follow(QString(text).remove(linkScheme));
    } else if (last.endsWith(u".vorlet"_s) || last.endsWith(u".site"_s)) {
        // A ".site" bundle is what the export writes; it is imported too, as a ".site".
        importBackup(first, last.endsWith(u".site"_s));
    } else if (last.endsWith(u".article"_s)) {
        co_await importArticles(urls);
    } else if (m_services.prepareQuickShare) {
        if (const Result<> prepared = m_services.prepareQuickShare(urls); prepared)
            m_store.setIsQuickSharing(true);
        else if (m_services.warn)
            m_services.warn(u"Failed to Create Post"_s, prepared.error().message);
    }
}

// After the wait only locals are touched, not the delegate's members, so guarding the store is
// enough even if the delegate goes first.
QCoro::Task<> FullAppDelegate::follow(QString link)
{
    if (!m_services.follow)
        co_return;
    QPointer<VorletStore> store(&m_store);
    const Result<FollowedVorlet *> followed = co_await m_services.follow(link);
    if (!followed || !store)
        co_return; // a link that cannot be followed is dropped
    FollowedVorlet *site = *followed;
    store->changeFollowingVorlets([site](QList<FollowedVorlet *> &sites) { sites.prepend(site); });
    store->setSelectedView(VorletDetailViewType::followingVorlet(site));
}

void FullAppDelegate::importBackup(const QUrl &bundle, bool siteExtension)
{
    if (!m_services.importBackup)
        return;
    const Result<Model::MyVorletModel *> imported = m_services.importBackup(bundle.toLocalFile(), siteExtension);
    if (!imported) {
        m_store.showAlert(u"Failed to Import Vorlet"_s, imported.error().message);
        return;
    }
    Model::MyVorletModel *site = *imported;
    m_store.changeMyVorlets([site](QList<Model::MyVorletModel *> &sites) { sites.prepend(site); });
    m_store.setSelectedView(VorletDetailViewType::myVorlet(site));
}

QCoro::Task<> FullAppDelegate::importArticles(QList<QUrl> urls)
{
    if (!m_services.importArticles)
        co_return;
    QPointer<VorletStore> store(&m_store);
    const Result<> imported = co_await m_services.importArticles(urls, false);
    if (imported || !store)
        co_return;
    debugPrint(u"failed to import articles: "_s + imported.error().message);
    store->showAlert(u"Failed to Import Articles"_s,
                     imported.error().kind == VorletError::ImportVorletArticlePublishingError
                         ? Model::IPFSGateways::editionName() + u" is in publishing progress, please try again later."_s
                         : imported.error().message);
}

void FullAppDelegate::selectFollowed(FollowedVorlet *site)
{
    m_store.setSelectedView(VorletDetailViewType::followingVorlet(site));
}

QCoro::Task<> FullAppDelegate::didReceiveNotificationResponse(QString category, QString identifier, bool defaultAction)
{
    if (!defaultAction)
        co_return;
    // The match below is an exact text comparison, so a lower-case identifier is brought to upper
    // case first.
    const QString id = identifier.toUpper();
    if (category == readArticleCategory) {
        for (FollowedVorlet *site : m_store.followingVorlets()) {
            // A site without an article list counts as one with an empty list, and the search goes
            // on to the next site.
            for (Model::ArticleModel *article : site->articleList().value_or(QList<Model::ArticleModel *>())) {
                if (Model::JSONCoder::encodeUuid(article->id()) != id)
                    continue;
                selectFollowed(site);
                m_store.refreshSelectedArticles();
                // Selected on a later turn, as the list the selection refers to is made first.
                QPointer<Model::ArticleModel> guarded(article);
                QPointer<VorletStore> store(&m_store);
                // A zero timer fires once control is back in the event loop. The store or the
                // article may be deleted before then, and the selection is dropped if either is
                // gone.
                QTimer::singleShot(0, &m_store, [store, guarded] {
                    if (store && guarded)
                        store->setSelectedArticle(guarded.data());
                });
                if (m_services.openUrl)
                    m_services.openUrl(QUrl(linkScheme));
                co_return;
            }
        }
    } else if (category == showVorletCategory) {
        // Here the identifier is a site's id, where the branch above takes an article's. An id
        // that matches nothing has no effect.
        for (FollowedVorlet *site : m_store.followingVorlets()) {
            if (Model::JSONCoder::encodeUuid(site->id()) == id) {
                selectFollowed(site);
                if (m_services.openUrl)
                    m_services.openUrl(QUrl(linkScheme));
                co_return;
            }
        }
    }
}

void FullAppDelegate::applicationWillBecomeActive(bool objectIsApplication)
{
    debugPrint(u"applicationWillBecomeActive"_s);
    if (!objectIsApplication || !m_services.windows)
        return;
    // Counts the program windows passed so far, minimised or not, so raise() is called only when
    // the first program window is itself minimised. With the first open and the second and third
    // minimised, those two are deminiaturized and none is raised.
    int count = 0;
    for (const DelegateWindow &window : m_services.windows()) {
        if (!window.isProgramWindow)
            continue;
        debugPrint(u"Vorlet window: "_s + window.description);
        debugPrint(u"window.isMainWindow: "_s + (window.isMain ? u"true"_s : u"false"_s));
        debugPrint(u"window.isMiniaturized: "_s + (window.isMiniaturized ? u"true"_s : u"false"_s));
        if (window.isMiniaturized) {
            if (count == 0) {
                if (window.raise)
                    window.raise();
            } else if (window.deminiaturize) {
                window.deminiaturize();
            }
        }
        ++count;
    }
}

} // namespace Vorlet::Store
