// Following a site on the bundled node and refreshing it: new, removed and unchanged posts, the
// notices on a private bus, and refreshes that overlap.
#include "store/librarystoreservices.h"
#include "dnsstub.h"
#include "followingsandbox.h"
#include "publishedsite.h"

#include <Namewell/chainstub.h>
#include <publish/mocknotificationservice.h>

#include <following/followingarticlemodel.h>
#include <following/followingservices.h>
#include <following/followingvorletmodel.h>
#include <following/storehookup.h>
#include <Namewell/basen.h>
#include <Namewell/ethereumapi.h>
#include <names/dotbitkit.h>
#include <names/goipfsgateway.h>
#include <platform/jsonsettings.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

static QByteArray imageBytes()
{
    QFile file(QFINDTESTDATA("data/avatar.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

static QStringList storedTitles(const FollowingVorletModel &site)
{
    QStringList titles;
    for (const QFileInfo &file : QDir(site.articlesPath()).entryInfoList(QDir::Files)) {
        const auto json = Model::JSONCoder::readObjectFile(file.filePath());
        titles.append(json ? json->value(u"title"_s).toString() : u"?"_s);
    }
    titles.sort();
    return titles;
}


// An ENS content hash ("ipfs://...", "ipns://...") to its CID, as the application reads it.
static QCoro::Task<Result<std::optional<QString>>> contentCID(QString url)
{
    const Namewell::NameResult<std::optional<QString>> cid = co_await Names::GoIPFSGateway::resolveCID(url);
    if (!cid)
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node, cid.error().detail, cid.error().detail);
    co_return *cid;
}

class TestFollowingRefresh : public QObject
{
    Q_OBJECT

    DnsStub m_dns;
    ChainStub m_unknowingChain; // the first endpoint: knows no name
    ChainStub m_chain;
    QByteArray m_dotBitRecords;
    HttpStub m_indexer{[this](const StubRequest &) { return StubResponse{200, m_dotBitRecords}; }};
    std::unique_ptr<NodeFixture> m_node;
    std::unique_ptr<MockNotificationService> m_notices;
    std::unique_ptr<DesktopNotifier> m_notifier;
    FollowingServices m_saved;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The node asks our DNS server for DNSLink records.
        qputenv("VORLET_DNS_RESOLVER", "127.0.0.1:" + QByteArray::number(m_dns.port()));
        m_node = std::make_unique<NodeFixture>();
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        m_notices = std::make_unique<MockNotificationService>();
        QVERIFY(m_notices->isReady());
        m_notifier = std::make_unique<DesktopNotifier>(m_notices->bus());
        m_saved = FollowingServices::current();
        FollowingServices &services = FollowingServices::current();
        useNode(services, *m_node);
        // The name services' own clients: .bit through the indexer below, ENS content hashes.
        services.dotBitResolve = [](QString name) { return Names::DotBitKit::shared().resolve(std::move(name)); };
        services.resolveContentCID = contentCID;
        services.notify = [this](DesktopNotification notice) { return m_notifier->send(std::move(notice)); };
        services.notificationDelayMs = 50;
        services.followedSites = [] { return QList<FollowingVorletModel *>(); };
        const QString unknowing = m_unknowingChain.url(), chain = m_chain.url();
        services.ensFollowConfigurations = [unknowing, chain] {
            return QList<Namewell::Namewell>{
                Namewell::Namewell(std::make_shared<Namewell::EthereumAPI>(QUrl(unknowing)), nullptr, nullptr),
                Namewell::Namewell(std::make_shared<Namewell::EthereumAPI>(QUrl(chain)), nullptr, nullptr)};
        };
        services.ensRefreshConfiguration = [chain] {
            return Namewell::Namewell(std::make_shared<Namewell::EthereumAPI>(QUrl(chain)), nullptr, nullptr);
        };
        // The .bit indexer is ours on loopback (the resolver reads its host once).
        installSettingsFormat();
        QSettings().setValue(u"VorletSettingsDotBitIndexerHostKey"_s, m_indexer.base());
    }
    void cleanupTestCase()
    {
        QTRY_COMPARE_WITH_TIMEOUT(pinsInFlight(), 0, 40'000); // each ends within its transfer timeout
        FollowingServices::current() = m_saved;
        m_notifier.reset();
        m_notices.reset();
        m_node.reset();
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void ipnsSite()
    {
        FollowingSandbox sandbox;
        PublishedSite published(*m_node, u"ada"_s, u"Ada's Notes"_s);
        const QDateTime t0(QDate(2023, 3, 1), QTime(8, 0), Qt::UTC);
        published.addPost(u"First post"_s, t0);
        published.addPost(u"Second <post> & more"_s, t0.addDays(1));
        published.publish(imageBytes());

        // Following the key makes a whole folder under "Following", and nothing else.
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(published.ipns()));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        std::unique_ptr<FollowingVorletModel> first(*followed);
        QCOMPARE(first->vorletType(), VorletType::Vorlet);
        QCOMPARE(first->name(), u"Ada's Notes"_s);
        QVERIFY(first->avatar());
        QCOMPARE(storedTitles(*first), (QStringList{u"First post"_s, u"Second <post> & more"_s}));
        QCOMPARE(QDir(sandbox.root()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Following"_s});

        // The store finds it at its next start and refreshes it in its job.
        Store::StoreServices storeServices = StoreTest::libraryStoreServices();
        useFollowingSites(storeServices);
        Store::VorletStore store(storeServices);
        // A load whose workers are done before the store's thread looks ends inside the
        // constructor, before any spy could hear "loaded": the state says it either way.
        QTRY_VERIFY(store.isLoaded());
        QCOMPARE(store.followingVorlets().size(), 1);
        auto *site = qobject_cast<FollowingVorletModel *>(store.followingVorlets().first());
        QVERIFY(site);
        QCOMPARE(site->id(), first->id());
        QCOMPARE(site->articles()->size(), 2);

        // Unchanged content: nothing but the line that says so.
        QTest::ignoreMessage(QtInfoMsg, "Vorlet Ada's Notes has no update");
        QVERIFY(QCoro::waitFor(site->update()));

        // One new post: its record after one job run, and a notice titled with the site's name.
        published.addPost(u"Third post"_s, t0.addDays(2));
        published.publish(imageBytes());
        QCoro::waitFor(store.updateAllFollowingVorlets());
        QCOMPARE(storedTitles(*site),
                 (QStringList{u"First post"_s, u"Second <post> & more"_s, u"Third post"_s}));
        QCOMPARE(site->articles()->first()->title(), u"Third post"_s);
        QTRY_COMPARE(m_notices->notifyCalls().size(), 1);
        QVERIFY2(m_notices->notifyCalls().last().contains(u"\"Ada's Notes\" \"Third post\""_s),
                 qPrintable(m_notices->notifyCalls().last()));
        QVERIFY2(m_notices->notifyCalls().last().contains(
                     u"\"x-vorlet-category\": \"VorletReadArticleNotification\""_s),
                 qPrintable(m_notices->notifyCalls().last()));

        // A post gone at the source is gone here; the user's marks on the others stay.
        site->markRead(*site->articles()->last());
        published.removePost(u"Second <post> & more"_s);
        published.publish(imageBytes());
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(storedTitles(*site), (QStringList{u"First post"_s, u"Third post"_s}));
        QVERIFY(site->articles()->last()->read());

        // Two new posts: one notice that counts them; markup in titles is escaped.
        published.addPost(u"Fourth"_s, t0.addDays(3));
        published.addPost(u"Fifth"_s, t0.addDays(4));
        published.publish(imageBytes());
        QVERIFY(QCoro::waitFor(site->update()));
        QTRY_COMPARE(m_notices->notifyCalls().size(), 2);
        QVERIFY2(m_notices->notifyCalls().last().contains(u"\"Ada's Notes\" \"2 new articles\""_s),
                 qPrintable(m_notices->notifyCalls().last()));
        QVERIFY2(m_notices->notifyCalls().last().contains(
                     u"\"x-vorlet-category\": \"VorletShowVorletNotification\""_s),
                 qPrintable(m_notices->notifyCalls().last()));

        // Two refreshes at once add a new post once.
        published.addPost(u"Sixth & <b>last</b>"_s, t0.addDays(5));
        published.publish(imageBytes());
        QCoro::Task<Result<>> one = site->update();
        QCoro::Task<Result<>> two = site->update();
        QVERIFY(QCoro::waitFor(std::move(one)));
        QVERIFY(QCoro::waitFor(std::move(two)));
        QCOMPARE(storedTitles(*site).count(u"Sixth & <b>last</b>"_s), 1);
        QCOMPARE(site->articles()->size(), 5);
        QTRY_COMPARE(m_notices->notifyCalls().size(), 3);
        QVERIFY2(m_notices->notifyCalls().last().contains(u"\"Sixth &amp; &lt;b&gt;last&lt;/b&gt;\""_s),
                 qPrintable(m_notices->notifyCalls().last()));

        // The files on disk load back as the site in memory.
        const auto reloaded = FollowingVorletModel::load(site->basePath());
        QVERIFY(reloaded);
        QCOMPARE((*reloaded)->record(), site->record());
        QCOMPARE((*reloaded)->articles()->size(), 5);
    }

    // A domain whose DNSLink record names the site: followed as kind dnslink, refreshed when the
    // record moves on.
    void dnslinkSite()
    {
        FollowingSandbox sandbox;
        PublishedSite published(*m_node, u"grace"_s, u"Grace's Log"_s);
        published.document().twitterUsername = u"grace"_s;
        published.document().juiceboxEnabled = true;
        published.addPost(u"Compilers"_s, QDateTime(QDate(2023, 4, 1), QTime(8, 0), Qt::UTC));
        m_dns.setTxt("_dnslink.log.grace.test", "dnslink=/ipfs/" + published.publish().toLatin1());
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(u"log.grace.test"_s));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        std::unique_ptr<FollowingVorletModel> site(*followed);
        QCOMPARE(site->vorletType(), VorletType::Dnslink);
        QVERIFY(FollowingVorletModel::load(site->basePath())); // what the store loads at its next start
        QCOMPARE(site->name(), u"Grace's Log"_s);
        QVERIFY(!site->record().twitterUsername); // not copied for this kind
        QCOMPARE(site->record().juiceboxEnabled, std::optional<bool>(true));
        QCOMPARE(storedTitles(*site), QStringList{u"Compilers"_s});

        published.addPost(u"Nanoseconds"_s, QDateTime(QDate(2023, 4, 2), QTime(8, 0), Qt::UTC));
        m_dns.setTxt("_dnslink.log.grace.test", "dnslink=/ipfs/" + published.publish().toLatin1());
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(storedTitles(*site), (QStringList{u"Compilers"_s, u"Nanoseconds"_s}));
        QCOMPARE(site->record().twitterUsername, std::optional<QString>(u"grace"_s)); // a refresh copies it

        // A name the DNS does not know fails with the node's error and writes nothing.
        const Result<FollowingVorletModel *> unknown = QCoro::waitFor(FollowingVorletModel::follow(u"nobody.test"_s));
        QVERIFY(!unknown);
        QCOMPARE(unknown.error().kind, VorletError::IPFSAPIError);
        QCOMPARE(QDir(FollowingVorletModel::followingRootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    // An ENS name on a JSON-RPC chain of ours: the first endpoint knows no resolver, the second
    // does; its content hash names the site's CID and its address record the wallet.
    void ensSite()
    {
        FollowingSandbox sandbox;
        const QString name = u"ada.eth"_s;
        PublishedSite published(*m_node, u"ens-ada"_s, u"Ada on ENS"_s);
        published.document().twitterUsername = u"ada"_s;
        published.addPost(u"Engines"_s, QDateTime(QDate(2023, 5, 1), QTime(8, 0), Qt::UTC));
        const auto setContent = [&](const QString &cid) {
            QVERIFY2(cid.startsWith(u"Qm"_s) && Namewell::Base58.decode(cid), qPrintable(cid));
            m_chain.setCall(ChainStub::resolverAddress, u"0xbc1c58d1"_s + ChainStub::node(name),
                            ChainStub::bytesReply(QByteArray::fromHex("e3010170") + Namewell::Base58.decode(cid).value_or(QByteArray())));
        };
        m_chain.setCall(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(name),
                        ChainStub::addressWord(ChainStub::resolverAddress));
        m_chain.setCall(ChainStub::resolverAddress, u"0x3b3b57de"_s + ChainStub::node(name),
                        ChainStub::addressWord(ChainStub::owner));
        setContent(published.publish({}, 0));

        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(name));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        std::unique_ptr<FollowingVorletModel> site(*followed);
        QCOMPARE(site->vorletType(), VorletType::Ens);
        QVERIFY(FollowingVorletModel::load(site->basePath())); // what the store loads at its next start
        QCOMPARE(site->name(), u"Ada on ENS"_s);
        QCOMPARE(site->record().twitterUsername, std::optional<QString>(u"ada"_s));
        QCOMPARE(site->record().walletAddress->toLower(), ChainStub::owner);
        QCOMPARE(storedTitles(*site), QStringList{u"Engines"_s});

        published.addPost(u"Looms"_s, QDateTime(QDate(2023, 5, 2), QTime(8, 0), Qt::UTC));
        setContent(published.publish({}, 0));
        QTest::ignoreMessage(QtInfoMsg, "Vorlet Ada on ENS has update");
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(storedTitles(*site), (QStringList{u"Engines"_s, u"Looms"_s}));

        // A name without a resolver on either endpoint is no site.
        const Result<FollowingVorletModel *> unknown = QCoro::waitFor(FollowingVorletModel::follow(u"nobody.eth"_s));
        QVERIFY(!unknown);
        QCOMPARE(unknown.error().kind, VorletError::InvalidVorletURLError);
    }

    // A .bit name whose record at the indexer (ours, on loopback) names the site's CID.
    void dotBitSite()
    {
        FollowingSandbox sandbox;
        PublishedSite published(*m_node, u"bit-ada"_s, u"Ada on .bit"_s);
        published.document().juiceboxEnabled = true;
        published.addPost(u"Punched cards"_s, QDateTime(QDate(2023, 6, 1), QTime(8, 0), Qt::UTC));
        const auto setRecord = [&](const QString &cid) {
            m_dotBitRecords = u"{\"err_no\":0,\"err_msg\":\"\",\"data\":{\"records\":[{\"key\":\"dweb.ipfs\","
                              "\"label\":\"\",\"value\":\"%1\",\"ttl\":\"300\"}]}}"_s.arg(cid).toUtf8();
        };
        setRecord(published.publish());
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(u"adalovelace.bit"_s));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        std::unique_ptr<FollowingVorletModel> site(*followed);
        QCOMPARE(site->vorletType(), VorletType::Dotbit);
        QVERIFY(FollowingVorletModel::load(site->basePath())); // what the store loads at its next start
        QCOMPARE(site->record().juiceboxEnabled, std::optional<bool>(false)); // not copied for .bit
        QCOMPARE(storedTitles(*site), QStringList{u"Punched cards"_s});

        published.addPost(u"Jacquard"_s, QDateTime(QDate(2023, 6, 2), QTime(8, 0), Qt::UTC));
        setRecord(published.publish());
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(storedTitles(*site), (QStringList{u"Jacquard"_s, u"Punched cards"_s}));

        // A record that is no content identifier is refused before it reaches the gateway.
        setRecord(u"../../api/v0/shutdown"_s);
        const Result<> refused = QCoro::waitFor(site->update());
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, VorletError::DotBitNoDWebRecordError);
    }

    // Local write failures: one in the merge ends the refresh (the CID stays unrecorded, so the
    // next refresh tries again); one of the record at the end is logged and written next time.
    void localWriteFailures()
    {
        FollowingSandbox sandbox;
        PublishedSite published(*m_node, u"disk"_s, u"Disk Site"_s);
        published.addPost(u"One"_s, QDateTime(QDate(2023, 8, 1), QTime(8, 0), Qt::UTC));
        published.publish();
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(published.ipns()));
        QVERIFY(followed);
        std::unique_ptr<FollowingVorletModel> site(*followed);
        const std::optional<QString> firstCid = site->record().cid;

        published.addPost(u"Two"_s, QDateTime(QDate(2023, 8, 2), QTime(8, 0), Qt::UTC));
        const QString secondCid = published.publish();
        if (QProcess::execute(u"chattr"_s, {u"+i"_s, site->articlesPath()}) != 0)
            QSKIP("chattr cannot make the folder immutable here");
        const Result<> merged = QCoro::waitFor(site->update());
        QProcess::execute(u"chattr"_s, {u"-i"_s, site->articlesPath()});
        QVERIFY(!merged);
        QCOMPARE(merged.error().code, ErrorCode::Io);
        QCOMPARE(site->record().cid, firstCid);

        QProcess::execute(u"chattr"_s, {u"+i"_s, site->basePath()});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"Could not save the followed site"_s));
        const Result<> unsaved = QCoro::waitFor(site->update());
        QProcess::execute(u"chattr"_s, {u"-i"_s, site->basePath()});
        QVERIFY(unsaved);
        QCOMPARE(site->record().cid, std::optional<QString>(secondCid));
        QCOMPARE(storedTitles(*site), (QStringList{u"One"_s, u"Two"_s}));
        const auto onDisk = [&] { return followingVorletRecordFromJson(*Model::JSONCoder::readObjectFile(site->recordPath())); };
        QCOMPARE(onDisk()->cid, firstCid);
        QTest::ignoreMessage(QtInfoMsg, "Vorlet Disk Site has no update");
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(onDisk()->cid, std::optional<QString>(secondCid)); // written now
    }

    // A folder with a home page and neither site document nor feed: one article, the page.
    void homePageOnly()
    {
        FollowingSandbox sandbox;
        QTemporaryDir dir;
        QFile page(dir.filePath(u"index.html"_s));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><html><head><title>Just a Page</title></head><body>Hello</body></html>");
        page.close();
        const QString cid = QString::fromLatin1(
            m_node->run({u"add"_s, u"-r"_s, u"--cid-version"_s, u"1"_s, u"--quieter"_s, dir.path()}).out.trimmed());
        const QString key = QString::fromLatin1(m_node->run({u"key"_s, u"gen"_s, u"page"_s}).out.trimmed());
        QVERIFY(m_node->run({u"name"_s, u"publish"_s, u"--key=page"_s, u"/ipfs/"_s + cid}).ok());
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Follow %1: no feed, use homepage as the only article"_s.arg(key)));
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(key));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        std::unique_ptr<FollowingVorletModel> site(*followed);
        QCOMPARE(site->name(), key);
        QCOMPARE(site->articles()->size(), 1);
        QCOMPARE(site->articles()->first()->title(), u"Just a Page"_s);
        QCOMPARE(site->articles()->first()->link(), u"/"_s);
        QCOMPARE(storedTitles(*site), QStringList{u"Just a Page"_s});
    }
};

QTEST_GUILESS_MAIN(TestFollowingRefresh)
#include "tst_followingrefresh.moc"
