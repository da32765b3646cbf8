// The full application delegate through its interfaces: the launch, the routing of opened
// addresses, notification clicks and the window restore, over a real store and library.

#include "store/librarystoreservices.h"
#include "storefixture.h"

#include <store/shell/fullappdelegate.h>
#include <store/standinfollowedvorlet.h>

#include <model/articlemodel.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace StoreFixture;

// Drives the application delegate with fake services that write each request into a log, then
// compares that log and the state of a real store with what a table row expects. The log and the
// results the fakes return share one struct: a test sets the results first, calls the delegate,
// waits for its task and reads the log. The store works on a sandbox library and has to be loaded
// before the delegate is used. Both enums are declared as metatypes because they are columns of
// test data, which Qt Test keeps by type.
Q_DECLARE_METATYPE(Vorlet::Store::NotificationSettings::Authorization)
Q_DECLARE_METATYPE(Vorlet::Store::NotificationSetup)

// What the delegate asked of the program, in order.
struct Calls
{
    // Entries are compared as exact text, so a change of wording in a fake has to be made in the
    // expected rows too.
    QStringList log;
    // What the fakes hand back. Left as they are they mean success; a test puts an error into the
    // one whose step should fail.
    Result<> backupResult;
    Result<> articlesResult;
    Result<> quickShareResult;
    Result<> walletResult;
};

class TestFullAppDelegate final : public QObject
{
    Q_OBJECT

private:
    // The closures refer to the log struct, so it has to outlive the delegate; each test declares
    // it first for that reason. The library path is copied instead, as the closure may run after
    // the argument is gone.
    FullDelegateServices services(Calls &calls, const QString &library)
    {
        FullDelegateServices s;
        s.checkForUpdatesInBackground = [&calls] { calls.log << u"update check"_s; };
        // The co_return makes this a coroutine, so the delegate has a task to await although the
        // fake has nothing to wait for.
        s.migrateLegacyStore = [&calls]() -> QCoro::Task<> {
            calls.log << u"migrate"_s;
            co_return;
        };
        s.setupWalletConnectV2 = [&calls] {
            calls.log << u"wallet"_s;
            return calls.walletResult;
        };
        // The link is taken by value because a coroutine keeps its own copy of a parameter across
        // suspension, while a reference could dangle. The fake writes a site folder into the
        // sandbox and loads it from there, so the delegate receives a real followed site.
        s.follow = [&calls, library](QString link) -> QCoro::Task<Result<FollowedVorlet *>> {
            calls.log << u"follow "_s + link;
            const QUuid id = writeFollowedSite(library, u"Followed by link"_s);
            co_return StandInFollowedVorlet::load(library + u"/Following/"_s + JSONCoder::encodeUuid(id));
        };
        // Logs the call before looking at the prepared result, so a failing import still leaves
        // its entry. The last word comes from the flag the delegate passes: Notes.site is logged
        // with "site", Notes.vorlet with "vorlet". The new model goes out as a raw pointer and the
        // fake keeps no hold on it.
        s.importBackup = [&calls](QString bundle, bool siteExtension) -> Result<MyVorletModel *> {
            calls.log << u"backup "_s + QFileInfo(bundle).fileName() + (siteExtension ? u" site"_s : u" vorlet"_s);
            if (!calls.backupResult)
                return fail(calls.backupResult.error());
            return new MyVorletModel(newMyVorletRecord(QUuid::createUuid(), u"Restored"_s, {}, u"k51x"_s,
                                                       QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                       std::nullopt, u"Plain"_s));
        };
        // Records just the number of addresses and the post flag, which is enough to tell that the
        // whole list came in one call.
        s.importArticles = [&calls](QList<QUrl> urls, bool post) -> QCoro::Task<Result<>> {
            calls.log << u"articles "_s + QString::number(urls.size()) + (post ? u" post"_s : u" article"_s);
            co_return calls.articlesResult;
        };
        s.prepareQuickShare = [&calls](QList<QUrl> urls) {
            calls.log << u"quick share "_s + QString::number(urls.size());
            return calls.quickShareResult;
        };
        // Warnings from this service land in the log, while alerts of the store are read from the
        // store itself; the two ways of reporting a failure stay apart.
        s.warn = [&calls](QString title, QString message) { calls.log << u"warn "_s + title + u": "_s + message; };
        s.openUrl = [&calls](QUrl url) { calls.log << u"open "_s + url.toString(); };
        return s;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void notificationSetup_data()
    {
        using A = NotificationSettings::Authorization;
        QTest::addColumn<A>("authorization");
        QTest::addColumn<bool>("alertsDisabled");
        QTest::addColumn<NotificationSetup>("setup");
        QTest::newRow("not-determined") << A::NotDetermined << false << NotificationSetup::RequestAuthorization;
        QTest::newRow("denied") << A::Denied << false << NotificationSetup::Nothing;
        QTest::newRow("ephemeral") << A::Ephemeral << false << NotificationSetup::Nothing;
        QTest::newRow("authorized") << A::Authorized << false << NotificationSetup::BecomeDelegate;
        QTest::newRow("provisional") << A::Provisional << false << NotificationSetup::BecomeDelegate;
        // Permission is there but alerts are turned off, so the delegate asks again instead of
        // going on as it does for plain Authorized.
        QTest::newRow("authorized-alerts-off") << A::Authorized << true << NotificationSetup::RequestAuthorization;
    }

    void notificationSetup()
    {
        QFETCH(NotificationSettings::Authorization, authorization);
        QFETCH(bool, alertsDisabled);
        QFETCH(NotificationSetup, setup);
        // The choice is a static function of the settings alone, so this test needs neither store
        // nor services.
        QCOMPARE(FullAppDelegate::notificationSetup({authorization, alertsDisabled, {}}), setup);
    }

    void launch_data()
    {
        // A variant, because the flag may be missing or of another type. The text "true" would
        // convert to true with toBool, yet its row expects no wallet call: the value has to be a
        // real boolean.
        QTest::addColumn<QVariant>("walletFlag");
        QTest::addColumn<bool>("walletFails");
        QTest::addColumn<QStringList>("calls");
        // Shared by every row: the migration comes first and the update check after it, whatever
        // the wallet flag says.
        const QStringList base{u"migrate"_s, u"update check"_s};
        QTest::newRow("wallet-on") << QVariant(true) << false << base + QStringList{u"wallet"_s};
        QTest::newRow("wallet-off") << QVariant(false) << false << base;
        QTest::newRow("wallet-flag-as-text") << QVariant(u"true"_s) << false << base;
        QTest::newRow("no-wallet-flag") << QVariant() << false << base;
        // Expects the same log as a working wallet. A warning would add an entry, so this also
        // shows that the failure is not put before the user through that service.
        QTest::newRow("wallet-fails") << QVariant(true) << true << base + QStringList{u"wallet"_s};
    }

    void launch()
    {
        QFETCH(QVariant, walletFlag);
        QFETCH(bool, walletFails);
        QFETCH(QStringList, calls);
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        Calls made;
        if (walletFails)
            made.walletResult = fail(ErrorCode::Network, u"no relay"_s);
        FullDelegateServices s = services(made, library.root());
        s.walletConnectV2Enabled = walletFlag;
        // Empty until the service is called, which tells a setup that was never applied from any
        // of the enum's values.
        std::optional<NotificationSetup> applied;
        s.applyNotificationSetup = [&](NotificationSetup setup) { applied = setup; };
        FullAppDelegate delegate(store, s);
        // Runs an event loop until the launch task has finished; reading the log earlier could
        // miss steps that come after a suspension.
        QCoro::waitFor(delegate.applicationDidFinishLaunching(
            {NotificationSettings::Authorization::Authorized, false, u"authorized"_s}));
        QCOMPARE(made.log, calls);
        QCOMPARE(applied, std::optional(NotificationSetup::BecomeDelegate));
        QVERIFY(delegate.applicationShouldHandleReopen());
        QVERIFY(!delegate.applicationShouldTerminateAfterLastWindowClosed());
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(delegate.willPresentNotificationOptions(), (QStringList{u"badge"_s, u"banner"_s}));
    }

    void openedAddresses_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("failure"); // of the step the route takes
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("selected"); // the name of the site selected afterwards
        QTest::newRow("nothing") << QStringList() << QString() << QStringList() << QString() << QString();
        // The follow link comes first and decides the route: the article file behind it leaves no
        // entry in the log.
        QTest::newRow("follow-link-only-the-first")
            << QStringList{u"vorlet://k51qzi5uqu5dfollow"_s, u"file:///tmp/a.article"_s} << QString()
            << QStringList{u"follow k51qzi5uqu5dfollow"_s} << QString() << u"Followed by link"_s;
        QTest::newRow("site-backup") << QStringList{u"file:///tmp/Notes.vorlet"_s} << QString()
                                     << QStringList{u"backup Notes.vorlet vorlet"_s} << QString() << u"Restored"_s;
        QTest::newRow("exported-site-backup") << QStringList{u"file:///tmp/Notes.site"_s} << QString()
                                              << QStringList{u"backup Notes.site site"_s} << QString() << u"Restored"_s;
        QTest::newRow("site-backup-fails") << QStringList{u"file:///tmp/Notes.vorlet"_s} << u"backup"_s
                                           << QStringList{u"backup Notes.vorlet vorlet"_s}
                                           << u"Failed to Import Vorlet: The bundle is damaged."_s << QString();
        QTest::newRow("article-packages")
            << QStringList{u"file:///tmp/a.article"_s, u"file:///tmp/b.article"_s} << QString()
            << QStringList{u"articles 2 article"_s} << QString() << QString();
        // The publishing error has a text of its own in the alert, and its detail "busy" does not
        // show. The next row has a different error code, and there the detail "A copy." is what
        // the user sees.
        QTest::newRow("article-import-while-publishing")
            << QStringList{u"file:///tmp/a.article"_s} << u"publishing"_s << QStringList{u"articles 1 article"_s}
            << u"Failed to Import Articles: Vorlet is in publishing progress, please try again later."_s << QString();
        QTest::newRow("article-import-fails") << QStringList{u"file:///tmp/a.article"_s} << u"articles"_s
                                              << QStringList{u"articles 1 article"_s}
                                              << u"Failed to Import Articles: A copy."_s << QString();
        // A list that is not made of article files alone goes to quick share as a whole, so both
        // addresses are counted.
        QTest::newRow("other-files-quick-share")
            << QStringList{u"file:///tmp/photo.jpg"_s, u"file:///tmp/a.post"_s} << QString()
            << QStringList{u"quick share 2"_s} << QString() << QString();
        // This failure is reported by the warning service, hence the second log entry and the
        // empty alert column.
        QTest::newRow("quick-share-fails") << QStringList{u"file:///tmp/photo.jpg"_s} << u"quick share"_s
                                           << QStringList{u"quick share 1"_s, u"warn Failed to Create Post: No room."_s}
                                           << QString() << QString();
    }

    void openedAddresses()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, failure);
        QFETCH(QStringList, calls);
        QFETCH(QString, alert);
        QFETCH(QString, selected);
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        Calls made;
        // Each error carries the code the delegate tells the cases apart by; the import of
        // articles needs two, since its alert text depends on the code.
        if (failure == u"backup"_s)
            made.backupResult = fail(VorletError::ImportVorletError, ErrorCode::Invalid, u"The bundle is damaged."_s);
        else if (failure == u"publishing"_s)
            made.articlesResult = fail(VorletError::ImportVorletArticlePublishingError, ErrorCode::Invalid, u"busy"_s);
        else if (failure == u"articles"_s)
            made.articlesResult = fail(VorletError::ImportVorletArticleError, ErrorCode::Invalid, u"A copy."_s);
        else if (failure == u"quick share"_s)
            made.quickShareResult = fail(ErrorCode::Io, u"No room."_s);
        FullAppDelegate delegate(store, services(made, library.root()));
        QList<QUrl> urls;
        for (const QString &address : std::as_const(addresses))
            urls.append(QUrl(address));
        QCoro::waitFor(delegate.openURLs(urls));
        QCOMPARE(made.log, calls);
        // Title and message are joined into one text, and no alert gives an empty one, so one
        // column covers both cases.
        QCOMPARE(store.isShowingAlert() ? store.alertTitle() + u": "_s + store.alertMessage() : QString(), alert);
        // value(0) yields an empty string for the row without calls, where first() would not be
        // allowed. A quick share that failed must not leave the store in its sharing state.
        QCOMPARE(store.isQuickSharing(), calls.value(0).startsWith(u"quick share"_s) && failure.isEmpty());
        // Rows that add no site end here; the checks below need a selected one.
        if (selected.isEmpty())
            return;
        const std::optional<VorletDetailViewType> view = store.selectedView();
        QVERIFY(view);
        // The selection holds either an own or a followed site, so both are tried; an empty name
        // means neither and fails the comparison.
        const QString name = view->myVorletSite()              ? view->myVorletSite()->name()
                             : view->followingVorletSite() ? view->followingVorletSite()->name()
                                                             : QString();
        QCOMPARE(name, selected);
        // The new site has to be at the front of the list it belongs to, not just somewhere in it.
        if (view->myVorletSite())
            QCOMPARE(store.myVorlets().first(), view->myVorletSite());
        else
            QCOMPARE(store.followingVorlets().first(), view->followingVorletSite());
    }

    void notificationClicks_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("identifier"); // "article" and "site" stand for the fixture's ids
        QTest::addColumn<bool>("defaultAction");
        QTest::addColumn<bool>("selects");
        QTest::newRow("read-article") << FullAppDelegate::readArticleCategory << u"article"_s << true << true;
        // A fresh random id, which matches no article in the library.
        QTest::newRow("read-article-not-followed")
            << FullAppDelegate::readArticleCategory << QUuid::createUuid().toString(QUuid::WithoutBraces) << true << false;
        QTest::newRow("read-article-dismissed") << FullAppDelegate::readArticleCategory << u"article"_s << false << false;
        QTest::newRow("show-site") << FullAppDelegate::showVorletCategory << u"site"_s << true << true;
        // An article's id under the site category must not lead to the site that holds the
        // article.
        QTest::newRow("show-site-by-article-id") << FullAppDelegate::showVorletCategory << u"article"_s << true << false;
        QTest::newRow("other-category") << u"VorletPublishedNotification"_s << u"site"_s << true << false;
    }

    void notificationClicks()
    {
        QFETCH(QString, category);
        QFETCH(QString, identifier);
        QFETCH(bool, defaultAction);
        QFETCH(bool, selects);
        LibrarySandbox library;
        // A second site makes the choice count: with one alone, picking any site would pass. Both
        // are written before the store exists, so that its first load finds them.
        writeFollowedSite(library.root(), u"Other"_s, false, {{u"Elsewhere"_s, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt}});
        // Heron is a day older than Wren, so a delegate that took the newest article instead of
        // the one named would select Wren and fail.
        const QUuid siteId = writeFollowedSite(library.root(), u"Birds"_s, false,
                                               {{u"Heron"_s, QDateTime::currentDateTimeUtc().addDays(-1), std::nullopt, std::nullopt},
                                                {u"Wren"_s, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        FollowedVorlet *birds = nullptr;
        for (FollowedVorlet *site : store.followingVorlets())
            if (site->id() == siteId)
                birds = site;
        QVERIFY(birds);
        ArticleModel *heron = nullptr;
        const QList<ArticleModel *> articles = birds->articleList().value();
        for (ArticleModel *article : articles)
            if (article->title() == u"Heron"_s)
                heron = article;
        QVERIFY(heron);
        // A known start without a followed site. A click that selects nothing leaves it, so the
        // check below sees a null site and not a leftover.
        store.setSelectedView(VorletDetailViewType::today());
        settle();

        Calls made;
        // The placeholders can be replaced only now, because the article's id is known once the
        // site is loaded.
        FullAppDelegate delegate(store, services(made, library.root()));
        if (identifier == u"article"_s)
            identifier = JSONCoder::encodeUuid(heron->id()).toLower(); // ids compare as upper-case text
        else if (identifier == u"site"_s)
            identifier = JSONCoder::encodeUuid(siteId);
        QCoro::waitFor(delegate.didReceiveNotificationResponse(category, identifier, defaultAction));
        settle();
        QCOMPARE(made.log, selects ? QStringList{u"open vorlet://"_s} : QStringList());
        QCOMPARE(store.selectedView()->followingVorletSite(), selects ? birds : nullptr);
        // The article may be selected later than its site, so it is polled for; a click on a site
        // says nothing about an article and is not checked.
        if (category == FullAppDelegate::readArticleCategory && selects)
            QTRY_COMPARE(store.selectedArticle(), heron);
    }

    void windowRestore()
    {
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QStringList done;
        // The name is copied into both callbacks, as they run long after this call has returned;
        // the log is a reference to the test's own list.
        const auto window = [&done](const QString &name, bool program, bool miniaturized) {
            DelegateWindow w;
            w.description = name;
            w.isProgramWindow = program;
            w.isMiniaturized = miniaturized;
            w.raise = [&done, name] { done << u"raise "_s + name; };
            w.deminiaturize = [&done, name] { done << u"restore "_s + name; };
            return w;
        };
        FullDelegateServices s;
        s.windows = [&] {
            // One window for each case: a miniaturized one that is not the program's, the first of
            // the program, one that is open, and another miniaturized one.
            return QList<DelegateWindow>{window(u"panel"_s, false, true), window(u"main"_s, true, true),
                                         window(u"writer"_s, true, false), window(u"browser"_s, true, true)};
        };
        FullAppDelegate delegate(store, s);
        // With false no window may be touched, so the log is still empty for the second call.
        delegate.applicationWillBecomeActive(false);
        QCOMPARE(done, QStringList());
        delegate.applicationWillBecomeActive(true);
        // The panel is passed over. Main is the first program window and is raised, writer is
        // already open and left alone, and browser is restored. The order of the two entries is
        // part of the check.
        QCOMPARE(done, (QStringList{u"raise main"_s, u"restore browser"_s}));
    }
};

QTEST_GUILESS_MAIN(TestFullAppDelegate)
#include "tst_fullappdelegate.moc"
