// A site made and published through the node actor the application uses, over the real bundled
// node, with the published notice checked on a private session bus.

#include "launcheddaemon.h"
#include "librarysandbox.h"
#include "mocknotificationservice.h"

#include <publish/ipfspublishingnode.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>

#include <model/myvorletmodel.h>
#include <platform/jsonsettings.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Publish;

// A new site's key is copied to the secret store, which this test's bus does not have: the
// creation goes on and says so.
static void expectKeyNotSaved()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The key of the new site was not copied to the secret store: "_s));
}

static void writeIndex(const MyVorletModel &site, const QByteArray &html)
{
    QFile index(site.publicBasePath() + u"/index.html"_s);
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(html);
}

class TestPublishEndToEnd final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<MockNotificationService> m_notifications;
    std::optional<LaunchedDaemon> m_launched;
    std::shared_ptr<IPFSPublishingNode> m_node;

private Q_SLOTS:
    void initTestCase()
    {
        // A home, node repository and session bus of this test's own.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        m_notifications = std::make_unique<MockNotificationService>();
        QVERIFY(m_notifications->isReady());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_notifications->address().toUtf8());

        Vorlet::installSettingsFormat();

        m_launched.emplace();
        const QString failed = m_launched->launch();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_node = m_launched->node;
    }

    void cleanupTestCase()
    {
        m_node.reset();
        m_launched.reset();
        m_notifications.reset();
    }

    // The notification service's private bus has no secret service: every save of a site tries
    // to delete its absent credentials there, fails, says so and goes on.
    void init() { QTest::failOnWarning(QRegularExpression(u"^(?!An emptied credential stays in the secret store).*"_s)); }

    void createAndPublish()
    {
        LibrarySandbox library;
        expectKeyNotSaved();
        const std::shared_ptr<IPFSPublishingNode> node = m_node;
        Result<MyVorletModel *> made = QCoro::waitFor(
            createMyVorlet(u"Notes"_s, u"About"_s, u"plain"_s, node, [](MyVorletModel &) { return Result<>{}; }));
        QVERIFY2(made, made ? "" : qPrintable(made.error().message + u' ' + made.error().detail));
        std::unique_ptr<MyVorletModel> site(*made);
        QVERIFY(QCoro::waitFor(node->checkKeyExists(site->idString())).value_or(false));
        QVERIFY(QFileInfo(site->draftsPath()).isDir());
        QVERIFY(QFile::exists(site->publicBasePath()));
        (void)saveMyVorlet(*site); // the record is written; the secret store is not on this bus

        writeIndex(*site, "<html>first</html>");
        const Result<> published = QCoro::waitFor(publishMyVorlet(site.get(), node));
        QVERIFY2(published, published ? "" : qPrintable(published.error().message + u' ' + published.error().detail));
        QTRY_VERIFY_WITH_TIMEOUT(site->record().lastPublishedCID.has_value(), 10000);
        const QString cid = *site->record().lastPublishedCID;
        QVERIFY(site->record().lastPublished.has_value());
        QCOMPARE(QCoro::waitFor(node->addDirectory(site->publicBasePath())).value_or(QString()), cid);
        const Result<QByteArray> resolved = QCoro::waitFor(
            node->runAPICommand(u"name/resolve"_s, {{u"arg"_s, site->record().ipns}}, 30));
        QVERIFY2(resolved, resolved ? "" : qPrintable(resolved.error().detail));
        QCOMPARE(QJsonDocument::fromJson(*resolved).object().value(u"Path"_s).toString(), u"/ipfs/"_s + cid);
        const Result<MyVorletRecord> stored = loadMyVorletRecord(site->recordPath());
        QVERIFY(stored);
        QCOMPARE(stored->lastPublishedCID, std::optional<QString>(cid));

        QTRY_COMPARE_WITH_TIMEOUT(m_notifications->notifyCalls().size(), 1, 10000);
        QVERIFY(m_notifications->notifyCalls()[0].contains(u"\"Notes: Vorlet Published\" \"CID: "_s + cid + u'"'));

        // The same content again: published, but nobody is told and nothing is recorded.
        const QDateTime first = *site->record().lastPublished;
        QVERIFY(QCoro::waitFor(publishMyVorlet(site.get(), node)).has_value());
        QTest::qWait(300);
        QCOMPARE(m_notifications->notifyCalls().size(), 1);
        QCOMPARE(*site->record().lastPublished, first);
        QVERIFY(!site->isPublishing());
    }

    // A site whose key the node lost, with no secret store to bring it back from: the publish
    // fails and nothing is recorded as published.
    void publishWithoutItsKeyFails()
    {
        LibrarySandbox library;
        expectKeyNotSaved();
        const std::shared_ptr<IPFSPublishingNode> node = m_node;
        Result<MyVorletModel *> made = QCoro::waitFor(
            createMyVorlet(u"Lost"_s, u"About"_s, u"plain"_s, node, [](MyVorletModel &) { return Result<>{}; }));
        QVERIFY(made);
        std::unique_ptr<MyVorletModel> site(*made);
        writeIndex(*site, "<html>lost</html>");
        QCoro::waitFor(node->removeKey(site->idString()));
        QVERIFY(!QCoro::waitFor(node->checkKeyExists(site->idString())).value_or(true));

        const qsizetype notices = m_notifications->notifyCalls().size();
        const Result<> published = QCoro::waitFor(publishMyVorlet(site.get(), node));
        QVERIFY(!published);
        // Not in the store, or no store to read it from: both stop the publish.
        QVERIFY2(published.error().kind == VorletError::MissingVorletKeyError
                     || published.error().kind == VorletError::KeyManagerLoadingKeyError,
                 qPrintable(published.error().message));
        QVERIFY(!site->record().lastPublishedCID);
        QVERIFY(!site->isPublishing());
        QTest::qWait(300);
        QCOMPARE(m_notifications->notifyCalls().size(), notices);
    }
};

QTEST_GUILESS_MAIN(TestPublishEndToEnd)
#include "tst_publishendtoend.moc"
