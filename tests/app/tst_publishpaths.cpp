// Every way a user publishes a site goes through the store as the application wires it: with the
// real bundled node stopped the site waits (its sidebar row says so) and is published once the
// node is back; a publish that fails with the node running shows on the site's row.

#include <publish/launcheddaemon.h>
#include <publish/librarysandbox.h>

#include <api/apipasscode.h>
#include <api/apiruntime.h>
#include <api/apisettings.h>
#include <api/vorletapihelper.h>
#include <app/shellservices.h>
#include <app/composeservices.h>
#include <model/myarticlemodel.h>
#include <model/ipfsgateway.h>
#include <model/myvorletmodel.h>
#include <platform/jsonsettings.h>
#include <publish/ipfspublishingnode.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <templatestore/templatestore.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <views/appsidebaritemmenu.h>
#include <views/appsidebaritemview.h>
#include <writer/draftmodel.h>
#include <writer/draftsend.h>
#include <writer/storelink.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;

class TestPublishPaths final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::optional<LibrarySandbox> m_library;
    std::optional<LaunchedDaemon> m_launched;
    Store::VorletStore *m_store = nullptr;
    std::optional<Api::ApiRuntime> m_api; // the local API as the application wires it
    QString m_passcode;
    QPointer<MyVorletModel> m_site;
    int m_publishes = 0; // publishes that reached the node

    void stopNode() { m_launched->stop(); }
    QString startNode() { return m_launched->start(); }

    static bool clickButton(QWidget *sheet, const QString &text)
    {
        for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
            if (button->text() == text && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }

    // One way of publishing, as the user starts it.
    void publishBy(const QString &path)
    {
        Views::SidebarServices shell = App::composeSidebarServices(*m_store);
        if (path == u"site-menu"_s) {
            Views::AppSidebarItemMenu menu(m_site, *m_store, shell);
            const QList<Views::AppSidebarItemMenu::Entry> entries = menu.entries();
            QCOMPARE(entries.constFirst().text, u"Publish Site"_s);
            menu.run(entries.constFirst(), nullptr);
        } else if (path == u"info-sheet"_s) {
            std::unique_ptr<QWidget> sheet(shell.makeVorletInfo(m_site));
            QVERIFY(clickButton(sheet.get(), u"Publish"_s));
        } else if (path == u"post-settings"_s) {
            QVERIFY(m_site->articles() && !m_site->articles()->isEmpty());
            std::unique_ptr<QWidget> sheet(shell.makeArticleSettings(m_site->articles()->constFirst()));
            QVERIFY(clickButton(sheet.get(), u"OK"_s));
        } else if (path == u"sent-post"_s) {
            Result<Writer::DraftModel *> draft = Writer::DraftModel::createForMyVorlet(*m_site);
            QVERIFY(draft);
            const QPointer<Writer::DraftModel> ownedDraft(*draft); // the test's to delete
            const auto dropDraft = qScopeGuard([&ownedDraft] { delete ownedDraft.data(); });
            (*draft)->setTitle(u"Low tide"_s);
            (*draft)->setContent(u"Mud and gulls."_s);
            QVERIFY((*draft)->save());
            const Result<MyArticleModel *> sent = QCoro::waitFor(Writer::saveToArticle(*draft, App::composeDraftSendHooks(*m_store)));
            QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message + u' ' + sent.error().detail));
        } else if (path == u"local-api"_s) {
            QProcess curl;
            curl.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--max-time"_s,
                                   u"60"_s, u"-u"_s, u"Vorlet:"_s + m_passcode, u"-X"_s, u"POST"_s,
                                   u"http://127.0.0.1:%1/v0/vorlets/my/%2/publish"_s.arg(m_api->helper().port())
                                       .arg(m_site->idString())});
            QSignalSpy finished(&curl, &QProcess::finished); // the GUI thread answers the route's work
            QVERIFY(finished.wait(70'000));
            QCOMPARE(curl.readAllStandardOutput(), "200"_ba);
        } else {
            QFAIL("no such path");
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
        m_library.emplace();
        m_launched.emplace();
        const QString failed = m_launched->launch();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(Render::TemplateStore::shared().templateNames().contains(u"Plain"_s));

        // A site in the library, then the store as the application makes it.
        const Result<MyVorletModel *> made = QCoro::waitFor(Publish::createMyVorlet(
            u"Harbour"_s, u"Boats"_s, u"Plain"_s, m_launched->node, [](MyVorletModel &) { return Result<>{}; }));
        QVERIFY2(made, made ? "" : qPrintable(made.error().message + u' ' + made.error().detail));
        // Whatever a publish fetches to warm the gateways stays on this machine: the site's
        // address is on loopback, and no gateway address for its CID can be made.
        (*made)->update([](MyVorletRecord &record) { record.domain = u"localhost"_s; });
        QSettings().setValue(QString::fromLatin1(IPFSGateways::limoDomainKey), u"no gateway"_s);
        QVERIFY(Publish::saveMyVorlet(**made));
        const QUuid id = (*made)->id();
        delete *made;
        // The application's store table: its publish reaches the node the store follows, this
        // test's; each publish is counted on its way there.
        Store::StoreServices services = App::composeStoreServices();
        services.publish = [this, publish = services.publish](Vorlet::Store::VorletStore &store, MyVorletModel *site) {
            ++m_publishes;
            return publish(store, site);
        };
        services.updateTrafficAnalytics = {};
        services.pinToStashery = {};
        services.checkStasheryPinStatus = {};
        Store::VorletStore::setSharedServices(services);
        Store::VorletStore::setSharedJobIntervals({3'600'000, 3'600'000, 3'600'000});
        m_store = &Store::VorletStore::shared();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isLoaded(), 20000);
        for (MyVorletModel *site : m_store->myVorlets()) {
            if (site->id() == id)
                m_site = site;
        }
        QVERIFY(m_site);
        m_store->followNode(*m_launched->state);

        // The local API on a port the system hands out.
        QSettings().setValue(QString::fromLatin1(Api::ApiSettings::enabledKey), true);
        QSettings().setValue(QString::fromLatin1(Api::ApiSettings::portKey), u"0"_s);
        m_api.emplace(*m_store, App::composeSiteWorkHooks(*m_store, Publish::IPFSPublishingNode::shared()));
        m_passcode = Api::ApiPasscode::generate();
        QVERIFY(m_api->helper().passcode().save(m_passcode));
        m_api->helper().relaunchServer();
        QVERIFY(m_api->helper().waitForRelaunches());
        QTRY_VERIFY(m_api->helper().isRunning());
    }

    void cleanupTestCase()
    {
        m_api.reset();
        m_launched.reset();
    }

    void waitsForTheNode_data()
    {
        QTest::addColumn<QString>("path");
        // The sent post comes first: the post settings need a post.
        QTest::newRow("sent-post") << u"sent-post"_s;
        QTest::newRow("site-menu") << u"site-menu"_s;
        QTest::newRow("info-sheet") << u"info-sheet"_s;
        QTest::newRow("post-settings") << u"post-settings"_s;
        QTest::newRow("local-api") << u"local-api"_s;
    }
    void waitsForTheNode()
    {
        QFETCH(QString, path);
        QVERIFY(m_site);
        Views::AppSidebarItemView row(m_site, *m_store);
        const std::optional<QString> before = m_site->record().lastPublishedCID;

        stopNode();
        QVERIFY(!m_launched->state->online());
        const int publishes = m_publishes;
        publishBy(path);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isWaitingForNode(*m_site), 20000);
        QVERIFY(!row.waitingMark()->isHidden());
        QVERIFY(row.failedMark()->isHidden());
        QTRY_VERIFY(!m_site->isPublishing() && !m_site->isRebuilding());
        QCOMPARE(m_publishes, publishes); // nothing tried while the node is off

        const QString failed = startNode();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_COMPARE_WITH_TIMEOUT(m_publishes, publishes + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_site->isPublishing() && m_site->record().lastPublishedCID, 30000);
        QVERIFY(!m_store->isWaitingForNode(*m_site));
        QVERIFY(row.waitingMark()->isHidden());
        QVERIFY(row.failedMark()->isHidden());
        QVERIFY(m_site->record().lastPublishedCID);
        if (path == u"sent-post"_s)
            QVERIFY(m_site->record().lastPublishedCID != before); // the new post is in it
    }

    // With the node running, a publish that fails says so on the site's row until one goes through.
    void aFailureShowsOnTheRow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("site-menu") << u"site-menu"_s;
        QTest::newRow("info-sheet") << u"info-sheet"_s;
        QTest::newRow("local-api") << u"local-api"_s;
    }
    void aFailureShowsOnTheRow()
    {
        QFETCH(QString, path);
        QVERIFY(m_site && m_launched->state->online());
        Views::AppSidebarItemView row(m_site, *m_store);
        // The public folder cannot be added: it is not there.
        const QString folder = m_site->publicBasePath();
        const QString aside = folder + u".aside"_s;
        QVERIFY(QDir().rename(folder, aside));
        publishBy(path);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->publishFailure(*m_site).isEmpty(), 30000);
        QVERIFY(!row.failedMark()->isHidden());
        QVERIFY(row.failedMark()->toolTip().contains(m_store->publishFailure(*m_site)));
        QVERIFY(!m_store->isWaitingForNode(*m_site));

        QVERIFY(QDir().rename(aside, folder));
        publishBy(u"site-menu"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->publishFailure(*m_site).isEmpty(), 30000);
        QVERIFY(row.failedMark()->isHidden());
    }
};

QTEST_MAIN(TestPublishPaths)
#include "tst_publishpaths.moc"
