/*
 * Publishes sites against a fake node and loopback HTTP servers, then checks which calls were
 * made, in what order, and what the site was told to keep. A publish finds or imports the site's
 * key, adds the public folder and publishes the name; recording, notification and prewarming
 * follow. Tests set the fakes up first, wait for the publish result, and then let the event loop
 * run on, since follow-ups may end later than the result.
 */
#include "debuglinecapture.h"
#include "fakenode.h"
#include "librarysandbox.h"
#include "loopbackserver.h"

#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <publish/httpexchange.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/myvorletpublishingsite.h>
#include <publish/serviceendpoints.h>
#include <publish/sitepublisher.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Publish;

// A site held in memory that notes what the publisher asks of it. Tests set the plain fields
// before publishing to choose a case, and read the lists afterwards; nothing here touches the
// disk.
class FakeSite final : public PublishingSite
{
public:
    bool rebuilding = false;
    // One entry for each setPublishing() call, so {true, false} means the flag went up once and
    // came down once, however many publishes ran.
    QList<bool> publishingChanges;
    SiteServiceSettings serviceSettings;
    std::optional<QString> lastCid;
    QDateTime lastPublished;
    QStringList saved;
    QStringList notified;
    QUrl browser;
    bool saveFails = false;

    QString keyName() const override { return u"SITE-KEY"_s; }
    QString ipns() const override { return u"k51site"_s; }
    QString name() const override { return u"Notes"_s; }
    bool isRebuilding() const override { return rebuilding; }
    void setPublishing(bool publishing) override { publishingChanges << publishing; }
    SiteServiceSettings services() const override { return serviceSettings; }
    QString publicFolder() const override { return u"/lib/Public/SITE-KEY"_s; }
    std::optional<QString> lastPublishedCID() const override { return lastCid; }
    QUrl browserURL() const override { return browser; }
    QUrl lastPublishedCIDURL() const override
    {
        // The leading slash replaces whatever path the browser address has: a browser path of "/"
        // and CID bafyFIRST give "/ipfs/bafyFIRST" on the same host. Without a CID or a browser
        // address the result is an empty URL.
        return lastCid && !browser.isEmpty() ? browser.resolved(QUrl(u"/ipfs/"_s + *lastCid)) : QUrl();
    }
    Result<> saveFilebasePin(QString requestId, QString cid) override
    {
        // Kept in the settings as well as the list, so a later publish of the same site object
        // sees which CID is pinned.
        serviceSettings.filebasePinCID = cid;
        saved << u"filebase "_s + requestId + u' ' + cid;
        return Result<>{};
    }
    Result<> saveLastPublished(QDateTime when, QString cid) override
    {
        // Set before the failure check on purpose: a failed save leaves the new CID in memory but
        // adds nothing to the saved list, and failedRecordIsLoggedAndNobodyTold() relies on that
        // difference.
        lastPublished = when;
        lastCid = cid;
        if (saveFails)
            return fail(ErrorCode::Io, u"disk full"_s);
        saved << u"published "_s + cid;
        return Result<>{};
    }
    QCoro::Task<> sendPublishedNotification(QString cid) override
    {
        notified << cid;
        co_return;
    }
};

Q_DECLARE_METATYPE(SiteServiceSettings)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestSitePublisher final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Any warning fails a test unless it was announced with ignoreMessage(), so the tests that
    // expect one must announce it before they publish.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void publishesUnderTheSiteKey()
    {
        // The fake node holds SITE-KEY from the start, which is why no key-import shows up among
        // the calls; failures() clears the keys to force one.
        auto node = std::make_shared<FakeNode>();
        auto site = std::make_shared<FakeSite>();
        QVERIFY(QCoro::waitFor(publishSite(site, node)).has_value());
        QCOMPARE(node->calls, (QStringList{u"key-list"_s, u"add /lib/Public/SITE-KEY"_s, u"name/publish"_s}));
        // The name is published under the site's own key, for the CID the add returned, with a
        // lifetime of 7200 hours, which is 300 days.
        QCOMPARE(node->lastArguments,
                 (ApiArguments{{u"arg"_s, u"bafyFIRST"_s}, {u"allow-offline"_s, u"1"_s},
                               {u"key"_s, u"SITE-KEY"_s}, {u"quieter"_s, u"1"_s},
                               {u"lifetime"_s, u"7200h"_s}}));
        QCOMPARE(node->lastTimeout, 600);
        QTRY_COMPARE(site->notified, QStringList{u"bafyFIRST"_s});
        QCOMPARE(site->saved, QStringList{u"published bafyFIRST"_s});
        QCOMPARE(site->publishingChanges, (QList<bool>{true, false}));

        // Unchanged content: published again, but nothing recorded and nobody told.
        const QDateTime first = site->lastPublished;
        // The first publish stored bafyFIRST as the last CID through saveLastPublished(), and the
        // node returns the same CID again, so this run counts as unchanged.
        QVERIFY(QCoro::waitFor(publishSite(site, node)).has_value());
        QCOMPARE(node->calls.count(u"name/publish"_s), 2);
        // Something that must not happen cannot be waited for, so the event loop gets 20 ms in
        // which a late notification would show up.
        QTest::qWait(20);
        QCOMPARE(site->notified.size(), 1);
        QCOMPARE(site->lastPublished, first);
    }

    void skippedWhileRebuildingIsNoSuccess()
    {
        auto node = std::make_shared<FakeNode>();
        auto site = std::make_shared<FakeSite>();
        site->rebuilding = true;
        DebugLineCapture lines;
        const Result<> result = QCoro::waitFor(publishSite(site, node));
        QVERIFY(!result);
        QCOMPARE(result.error().code, ErrorCode::Cancelled);
        QCOMPARE(lines.lines(), QStringList{u"Vorlet Notes is being rebuilt, skipping publish"_s});
        // The rebuild is noticed before the node is asked anything and before the publishing flag
        // is raised, so both lists stay empty.
        QVERIFY(node->calls.isEmpty());
        QVERIFY(site->publishingChanges.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<bool>("keyInNode");
        QTest::addColumn<bool>("keyInKeychain");
        QTest::addColumn<bool>("failPublish");
        QTest::addColumn<QByteArray>("publishReply");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QStringList>("calls");
        // The full sequence, import included. Rows that stop early or need no import list only
        // their part: all[0], all[2] and all[3] are the listing, the add and the publish.
        const QStringList all{u"key-list"_s, u"key-import"_s, u"add /lib/Public/SITE-KEY"_s, u"name/publish"_s};
        QTest::newRow("key-imported-from-keychain") << false << true << false << QByteArray() << true << all;
        // The import is tried and finds nothing, and the publish ends there: the folder is not
        // added when there is no key to publish it under.
        QTest::newRow("key-nowhere") << false << false << false << QByteArray() << false
                                     << QStringList{u"key-list"_s, u"key-import"_s};
        QTest::newRow("ipns-publish-refused") << true << false << true << QByteArray() << false
                                              << QStringList{all[0], all[2], all[3]};
    }

    void failures()
    {
        QFETCH(bool, keyInNode);
        QFETCH(bool, keyInKeychain);
        QFETCH(bool, failPublish);
        QFETCH(QByteArray, publishReply);
        QFETCH(bool, published);
        QFETCH(QStringList, calls);
        auto node = std::make_shared<FakeNode>();
        if (!keyInNode)
            node->keys.clear();
        if (keyInKeychain)
            node->keychain << u"SITE-KEY"_s;
        node->failPublish = failPublish;
        node->publishReply = publishReply;
        auto site = std::make_shared<FakeSite>();
        const Result<> result = QCoro::waitFor(publishSite(site, node));
        QCOMPARE(result.has_value(), published);
        QCOMPARE(node->calls, calls);
        // The flag comes down again on the failing paths too; otherwise a site would stay marked
        // as publishing after an error.
        QCOMPARE(site->publishingChanges, (QList<bool>{true, false}));
        QTest::qWait(20);
        // Recording depends on the name publish, not on the add: in the refused row the folder was
        // added, yet nothing is saved.
        QCOMPARE(site->saved.isEmpty(), !published);
        if (!keyInNode && !keyInKeychain)
            QCOMPARE(result.error().kind, VorletError::MissingVorletKeyError);
    }

    // The node answered the publish with success but in a form that does not read: the publish
    // happened, so it is recorded and followed up, and the caller hears that it is unconfirmed.
    void unreadableSuccessIsRecordedAndReported_data()
    {
        // Three ways to be unreadable: valid JSON with a number where the name should be text, no
        // JSON at all, and an object without the expected fields.
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("name-not-text") << R"({"Name":1,"Value":"/ipfs/bafyFIRST"})"_ba;
        QTest::newRow("not-json") << "<html>ok</html>"_ba;
        QTest::newRow("empty-object") << "{}"_ba;
    }
    void unreadableSuccessIsRecordedAndReported()
    {
        QFETCH(QByteArray, reply);
        auto node = std::make_shared<FakeNode>();
        node->publishReply = reply;
        auto site = std::make_shared<FakeSite>();
        // This both permits the warning and requires it: the test fails if the message does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Published vorlet Notes bafyFIRST but the node's reply could not be read.*"_s));
        const Result<> result = QCoro::waitFor(publishSite(site, node));
        QVERIFY(!result);
        QCOMPARE(result.error().code, ErrorCode::Parse);
        QVERIFY(result.error().message.contains(u"bafyFIRST"_s));
        QCOMPARE(site->saved, QStringList{u"published bafyFIRST"_s});
        QTRY_COMPARE(site->notified, QStringList{u"bafyFIRST"_s});
        QCOMPARE(site->publishingChanges, (QList<bool>{true, false}));
    }

    void publishesOfOneSiteRunOneAfterTheOther()
    {
        auto node = std::make_shared<FakeNode>();
        // The slow add keeps the first publish suspended long enough for the second to be started
        // behind it.
        node->addDelayMs = 100;
        auto site = std::make_shared<FakeSite>();
        // A QCoro task runs at once up to its first suspension, without being awaited. Both
        // publishes have therefore begun when the calls are compared below, though the event loop
        // has not run since.
        auto first = publishSite(site, node);
        auto second = publishSite(site, node);
        // The second waits for its turn while the first adds the folder.
        QCOMPARE(node->calls, (QStringList{u"key-list"_s, u"add /lib/Public/SITE-KEY"_s}));
        QVERIFY(QCoro::waitFor(std::move(first)).has_value());
        QVERIFY(QCoro::waitFor(std::move(second)).has_value());
        QCOMPARE(node->calls.count(u"name/publish"_s), 2);
        // The first publish fills indexes 0 to 2 with key-list, add and name/publish. Had the
        // second cut in, its key-list would stand at index 2 instead.
        QCOMPARE(node->calls.indexOf(u"name/publish"_s), 2); // the first ended before the second began
        // Two publishes raise and lower the flag only once between them, so the site does not
        // appear idle for a moment at the handover.
        QCOMPARE(site->publishingChanges, (QList<bool>{true, false}));
    }

    // A rebuild that starts while a burst of publishes waits: each waiting one ends in its turn,
    // skipped with its reason, none is woken twice, and the site's turn is free again after.
    void aBurstWaitingOnARebuildEndsEveryPublish()
    {
        auto node = std::make_shared<FakeNode>();
        node->addDelayMs = 50;
        auto site = std::make_shared<FakeSite>();
        DebugLineCapture lines;
        constexpr int burst = 40;
        std::vector<QCoro::Task<Result<>>> publishes;
        for (int i = 0; i < burst; ++i)
            publishes.push_back(publishSite(site, node));
        // Set after all 40 were started. The first is already past its rebuild check and goes
        // through; the other 39 are still waiting and meet the flag when their turn comes.
        site->rebuilding = true;
        QList<ErrorCode> skipped;
        QVERIFY(QCoro::waitFor(std::move(publishes.front())).has_value());
        for (int i = 1; i < burst; ++i) {
            const Result<> result = QCoro::waitFor(std::move(publishes[size_t(i)]));
            QVERIFY(!result);
            skipped << result.error().code;
        }
        QCOMPARE(skipped, QList<ErrorCode>(burst - 1, ErrorCode::Cancelled));
        QCOMPARE(lines.lines().count(u"Vorlet Notes is being rebuilt, skipping publish"_s), burst - 1);
        QCOMPARE(node->calls.count(u"name/publish"_s), 1);
        // The 39 skipped publishes add no changes of their own to those of the first.
        QCOMPARE(site->publishingChanges, (QList<bool>{true, false}));

        site->rebuilding = false;
        QTest::qWait(20); // any wake still on its way would land here
        // If the turn were still held by one of the skipped publishes, this one would wait for it
        // without end. The count going from 1 to 2 shows that it really ran.
        QVERIFY(QCoro::waitFor(publishSite(site, node)).has_value());
        QCOMPARE(node->calls.count(u"name/publish"_s), 2);
    }

    void failedRecordIsLoggedAndNobodyTold()
    {
        auto node = std::make_shared<FakeNode>();
        auto site = std::make_shared<FakeSite>();
        site->saveFails = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Could not record the publish of.*"_s));
        // The name is already published when the save fails, so the caller still gets success and
        // the failed record shows only as a warning.
        QVERIFY(QCoro::waitFor(publishSite(site, node)).has_value());
        QTest::qWait(20);
        QCOMPARE(site->lastCid, u"bafyFIRST"_s); // kept in memory for the next save
        QVERIFY(site->notified.isEmpty());
    }

    void outsideServices_data()
    {
        QTest::addColumn<SiteServiceSettings>("settings");
        QTest::addColumn<bool>("failPublish");
        QTest::addColumn<QByteArrayList>("requests");
        QTest::addColumn<QStringList>("saved");

        SiteServiceSettings nodeward;
        nodeward.nodewardEnabled = true;
        nodeward.nodewardDomain = QString();
        nodeward.nodewardAPIKey = u"nk"_s;
        QTest::newRow("nodeward-with-empty-domain")
            << nodeward << false << QByteArrayList{"GET /api/eth-names-ipns/?name="_ba}
            << QStringList{u"published bafyFIRST"_s};

        SiteServiceSettings filebase;
        filebase.filebaseEnabled = true;
        filebase.filebasePinName = u"notes"_s;
        filebase.filebaseAPIToken = u"ft"_s;
        filebase.filebasePinCID = QString();
        // The existing pins of that exact name are asked for first. The server set up in
        // outsideServices() answers with an empty list, and a new pin is then posted.
        const QByteArray list = "GET /v1/ipfs/pins?name=notes&match=exact&status=queued,pinning,pinned,failed&limit=1000"_ba;
        QTest::newRow("filebase-empty-pin-cid-pins")
            << filebase << false << QByteArrayList{list, "POST /v1/ipfs/pins"_ba}
            << QStringList{u"filebase R7 bafyFIRST"_s, u"published bafyFIRST"_s};
        // The pin is made and recorded before the name is published, so a refused publish leaves
        // the pin in place but has no "published" entry.
        QTest::newRow("filebase-pin-kept-when-ipns-fails")
            << filebase << true << QByteArrayList{list, "POST /v1/ipfs/pins"_ba}
            << QStringList{u"filebase R7 bafyFIRST"_s};
        // The content's CID equals the pinned one, so not even the list request is sent.
        SiteServiceSettings unchanged = filebase;
        unchanged.filebasePinCID = u"bafyFIRST"_s;
        QTest::newRow("filebase-same-cid-not-pinned") << unchanged << false << QByteArrayList{}
                                                      << QStringList{u"published bafyFIRST"_s};
        SiteServiceSettings switchedOff = filebase;
        // A record without the switch is a different case from one that says false, and must not
        // contact the service either.
        switchedOff.filebaseEnabled.reset();
        QTest::newRow("filebase-absent-switch-is-off") << switchedOff << false << QByteArrayList{}
                                                       << QStringList{u"published bafyFIRST"_s};
    }

    void outsideServices()
    {
        QFETCH(SiteServiceSettings, settings);
        QFETCH(bool, failPublish);
        QFETCH(QByteArrayList, requests);
        QFETCH(QStringList, saved);
        LoopbackServer service;
        service.reply("GET"_ba, "/api/eth-names-ipns/"_ba, {200, R"({"status":"ok","data":[]})"_ba});
        service.reply("GET"_ba, "/v1/ipfs/pins"_ba, {200, R"({"results":[]})"_ba});
        // The id in this reply has to travel through to the record: R7 comes back as "filebase R7
        // bafyFIRST" in the saved list.
        service.reply("POST"_ba, "/v1/ipfs/pins"_ba, {202, R"({"requestid":"R7"})"_ba});
        QSettings settingsStore;
        // Both services are pointed at one server, so its request list shows everything sent
        // outside, in order of arrival.
        saveServiceEndpoints(settingsStore, {service.url(), service.url()});
        settingsStore.sync();

        auto node = std::make_shared<FakeNode>();
        node->failPublish = failPublish;
        auto site = std::make_shared<FakeSite>();
        site->serviceSettings = settings;
        DebugLineCapture lines;
        // The result follows the node alone: these outside services neither cause a failure nor
        // hide one.
        QCOMPARE(QCoro::waitFor(publishSite(site, node)).has_value(), !failPublish);
        QTest::qWait(20);
        QByteArrayList sent;
        for (const RecordedRequest &request : service.requests())
            sent << request.method + ' ' + request.target;
        QCOMPARE(sent, requests);
        QCOMPARE(site->saved, saved);
        // Tests the row's own copy of the settings. The site's copy would not do, since
        // saveFilebasePin() writes bafyFIRST into it in the rows that do pin.
        if (settings.filebasePinCID == u"bafyFIRST"_s)
            QVERIFY(lines.has(u"Filebase: no need to pin for notes"_s));
        settingsStore.clear();
    }

    // After a publish the gateway is warmed; Stashery is asked to pin only when the site's
    // switch is on, never when the record lacks it.
    void prewarmAndStasheryFollowThePublish_data()
    {
        QTest::addColumn<std::optional<bool>>("stasheryEnabled");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("stashery-on") << std::optional<bool>(true) << true;
        QTest::newRow("stashery-absent") << std::optional<bool>() << false;
        QTest::newRow("stashery-off") << std::optional<bool>(false) << false;
    }

    void prewarmAndStasheryFollowThePublish()
    {
        QFETCH(std::optional<bool>, stasheryEnabled);
        QFETCH(bool, pinned);
        LoopbackServer gateway;
        gateway.reply("GET"_ba, "/"_ba, {200, "<html>site</html>"_ba});
        gateway.reply("GET"_ba, "/vorlet.json"_ba, {200, "{}"_ba});
        gateway.reply("GET"_ba, "/ipfs/bafyFIRST"_ba, {200, "cid"_ba});
        gateway.reply("GET"_ba, "/stash/notes"_ba, {202, {}});
        auto node = std::make_shared<FakeNode>();
        auto site = std::make_shared<FakeSite>();
        site->browser = gateway.url(u"/"_s);
        // An older CID, so this publish brings new content. The later request for /ipfs/bafyFIRST
        // shows that the prewarm uses the CID just recorded, not this one.
        site->lastCid = u"bafyOLD"_s;
        site->serviceSettings.stasheryEnabled = stasheryEnabled;
        site->serviceSettings.stasheryAPIEndpoint = gateway.url(u"/stash/notes"_s).toString();
        DebugLineCapture lines;
        QVERIFY(QCoro::waitFor(publishSite(site, node)).has_value());
        // The count is the size of the body: "cid" is 3 bytes and the page above is 17. The page's
        // line is checked without a retry, so it has to be logged before this one.
        QTRY_VERIFY(lines.has(u"Prewarmed Notes CID: 3 bytes"_s));
        QVERIFY(lines.has(u"Prewarmed Notes: 17 bytes"_s));
        QByteArrayList expected{"/"_ba, "/ipfs/bafyFIRST"_ba, "/vorlet.json"_ba};
        // The targets are sorted before they are compared, and "/stash/notes" falls between
        // "/ipfs/bafyFIRST" and "/vorlet.json", hence index 2.
        if (pinned)
            expected.insert(2, "/stash/notes"_ba);
        QTRY_COMPARE(gateway.requests().size(), expected.size());
        // The expected number has arrived; this leaves time for one request too many to be seen,
        // such as a pin when the switch is off.
        QTest::qWait(20);
        QByteArrayList targets;
        for (const RecordedRequest &request : gateway.requests())
            targets << request.target;
        std::sort(targets.begin(), targets.end());
        QCOMPARE(targets, expected);
    }

    // With a prewarm gateway in the settings, the fetches after a publish (the site's, and a
    // sent post's) go to it, asking for each public address by its host: none leaves the machine.
    void prewarmGoesThroughTheConfiguredGateway()
    {
        LibrarySandbox library;
        LoopbackServer gateway;
        QSettings().setValue(QString::fromLatin1(Model::IPFSGateways::prewarmGatewayKey),
                             gateway.url(u"/"_s).toString());
        // A guard rather than a last line, because a failed check returns early and the setting
        // would then redirect the prewarms of later tests.
        const auto unset = qScopeGuard(
            [] { QSettings().remove(QString::fromLatin1(Model::IPFSGateways::prewarmGatewayKey)); });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Model::MyVorletModel site(Model::newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, now,
                                                           now, std::nullopt, u"plain"_s));
        QVERIFY(QDir().mkpath(site.basePath()));
        Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = u"New"_s;
        record.article.created = now;
        record.own.link = u"/new/"_s;
        Model::MyArticleModel post(record);
        post.setVorlet(&site);
        const QByteArray limo = Model::IPFSGateways::domain(Model::IPFSGateway::Limo).toUtf8();
        const QByteArray siteHost = "k51x.ipfs2." + limo;
        const QByteArray postPath = post.browserURL().value_or(QUrl()).path().toUtf8();
        // Guards the test itself: a post without an address gives an empty path, and a path of "/"
        // would look the same as the site's own page request.
        QVERIFY(postPath.size() > 2);

        auto node = std::make_shared<FakeNode>();
        // This site publishes under its id, which the fake node does not hold by default; without
        // it the publish would end for want of a key.
        node->keys << site.idString();
        DebugLineCapture lines;
        QVERIFY(QCoro::waitFor(publishSite(std::make_shared<MyVorletPublishingSite>(&site), node)));
        QTRY_VERIFY(lines.hasPrefix(u"Prewarmed Notes CID: "_s));
        QCoro::waitFor(prewarmArticle(&post));
        // Three fetches for the site (page, vorlet.json and the CID) and two for the post (page
        // and article.json).
        QTRY_COMPARE(gateway.requests().size(), 5);
        QByteArrayList asked;
        for (const RecordedRequest &request : gateway.requests())
            asked << request.method + ' ' + request.headers.value("host") + request.target;
        std::sort(asked.begin(), asked.end());
        // The CID is part of the host name here, and QUrl writes hosts in lower case, so bafyFIRST
        // is expected as bafyfirst.
        QByteArrayList expected{"GET bafyfirst.ipfs2." + limo + "/", "GET " + siteHost + "/",
                                "GET " + siteHost + "/vorlet.json", "GET " + siteHost + postPath,
                                "GET " + siteHost + postPath + "article.json"};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(asked, expected);
    }

    // A prewarm still waiting on a gateway when the program quits ends then, and fetches nothing
    // more: nothing else would ever end it.
    void prewarmEndsWhenTheProgramQuits()
    {
        QTcpServer silentGateway; // takes the connection, never answers
        QVERIFY(silentGateway.listen(QHostAddress::LocalHost));
        auto site = std::make_shared<FakeSite>();
        site->browser = QUrl(u"http://127.0.0.1:%1/"_s.arg(silentGateway.serverPort()));
        // Gives the site a CID address as well, so there would be more to fetch after the first
        // request if the prewarm carried on.
        site->lastCid = u"bafyOLD"_s;
        DebugLineCapture lines;
        QCoro::Task<> prewarm = prewarmSite(site);
        QVERIFY(silentGateway.waitForNewConnection(10'000));
        QTcpSocket *connection = silentGateway.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(connection->canReadLine(), 10'000); // the request was sent
        QVERIFY(!prewarm.isReady());
        // Queued rather than called, since quit() has no effect before exec() has started the
        // event loop.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // Checked straight after exec() with no further waiting: the prewarm has to end as part of
        // the quit, not at some later event.
        QVERIFY(prewarm.isReady());
        // The fetch was ended, not left to the network manager's end: its connection closes.
        QTRY_COMPARE_WITH_TIMEOUT(connection->state(), QAbstractSocket::UnconnectedState, 10'000);
        // The network manager's own thread has done with it once a later fetch is answered.
        LoopbackServer later;
        later.reply("GET"_ba, "/"_ba, {200, "ok"_ba});
        QVERIFY(QCoro::waitFor(exchange(QNetworkRequest(later.url(u"/"_s)), "GET"_ba)).answered);
        QVERIFY(lines.has(u"Stopped prewarming Notes: the program quits"_s));
        // Only the first fetch was ever announced, so the prewarm did not move on to the next
        // address when that one was ended.
        const QStringList started = lines.lines().filter(QRegularExpression(u"^About to prewarm"_s));
        QCOMPARE(started.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSitePublisher)
#include "tst_sitepublisher.moc"
