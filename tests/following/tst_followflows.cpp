// The follow dispatch and the flows that need no node: the routing table, a site already
// followed, a web feed site (hugo's output on loopback) followed and refreshed, and a follow
// whose last step fails.
#include "followingsandbox.h"
#include "siteserver.h"

#include <following/followingarticlemodel.h>
#include <following/followingservices.h>
#include <following/followingvorletmodel.h>
#include <following/stagedsite.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

// A file that cannot be opened gives an empty array, not a failure here, so a missing fixture
// shows up later, when the flow under test gets an empty page or feed.
static QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(u"data/"_s + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are listed too, so a leftover dot file counts as a leftover. A folder that does
// not exist gives an empty list just like an empty one, so the checks on this list hold in both
// cases.
static QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Follow and update run here against replaced services. The lookup fakes note what they were asked
// and then refuse or find nothing, which ends a flow early and shows which way the dispatch went.
// The web feed tests use a SiteServer on loopback instead. QCoro::waitFor runs each flow to its
// end, so the checks after it see the final state.
class TestFollowFlows : public QObject
{
    Q_OBJECT

    FollowingServices m_saved;
    // What the fakes of the routing test were asked.
    QStringList m_calls;
    // Handed out by the followedSites fake. The pointers are not owned, so a test that fills the
    // list must empty it before its models go out of scope.
    QList<FollowingVorletModel *> m_followed;
    // The site last passed to the select fake, or null when nothing was selected since init().
    FollowingVorletModel *m_selected = nullptr;

    // A static function that gets the list and the name as parameters: a coroutine's frame keeps
    // its own copies of parameters, whereas a lambda's captures live in the lambda object. The
    // lambdas in initTestCase therefore only forward to it and are not coroutines themselves.
    static QCoro::Task<Result<QString>> refuseResolve(QStringList *calls, QString name)
    {
        calls->append(u"resolve "_s + name);
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node, u"no"_s);
    }
    // Finding no record is an ordinary answer here, not an error as in refuseResolve, so the flow
    // itself has to turn the empty optional into a failure.
    static QCoro::Task<std::optional<Names::DWebRecord>> noRecord(QStringList *calls, QString name)
    {
        calls->append(u"dotbit "_s + name);
        co_return std::nullopt;
    }

private Q_SLOTS:
    // The copy in m_saved must be taken before the first assignment, since "services" refers to
    // the shared instance and the assignments below change it for the whole process.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_saved = FollowingServices::current();
        FollowingServices &services = FollowingServices::current();
        services.resolve = [this](QString name) { return refuseResolve(&m_calls, std::move(name)); };
        services.dotBitResolve = [this](QString name) { return noRecord(&m_calls, std::move(name)); };
        // This service takes no name, so the entry is a bare "ens". The rows that expect it show
        // which flow was chosen, not which name was looked up.
        services.ensFollowConfigurations = [this] {
            m_calls.append(u"ens"_s);
            return QList<Namewell::Namewell>();
        };
        services.gateway = [] { return u"http://127.0.0.1:1"_s; };
        services.pin = [](QString) -> QCoro::Task<> { co_return; };
        services.notify = [](DesktopNotification) -> QCoro::Task<Result<>> { co_return Result<>{}; };
        services.notificationDelayMs = 0;
        // Reads the member when it is called, so a test can fill m_followed long after this was
        // installed.
        services.followedSites = [this] { return m_followed; };
        services.select = [this](FollowingVorletModel *site) { m_selected = site; };
    }
    void cleanupTestCase() { FollowingServices::current() = m_saved; }
    // Runs before each data row as well as each plain test, so calls noted by one row cannot
    // satisfy the next. The warning rule is set here because Qt Test drops it when a test function
    // ends.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        m_calls.clear();
        m_selected = nullptr;
    }

    void routing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("call"); // what the chosen flow asked first; empty: the web feed flow
        QTest::newRow("spaces-prefix-newline") << u"  vorlet://name.eth\n"_s << u"ens"_s;
        QTest::newRow("one-prefix-removed") << u"vorlet://vorlet://name.eth"_s << u"ens"_s;
        QTest::newRow("prefix-case-sensitive") << u"VORLET://name.eth"_s << u"ens"_s;
        // The ending is compared with its case, so .ETH is no ENS name. The input falls through to
        // the general resolve and arrives there with its spelling unchanged.
        QTest::newRow("suffix-case-sensitive") << u"Name.ETH"_s << u"resolve Name.ETH"_s;
        QTest::newRow("dotbit") << u"vorlet://alice.bit"_s << u"dotbit alice.bit"_s;
        QTest::newRow("web-address-in-capitals") << u"HTTPS://127.0.0.1:1/feed"_s << QString();
        // The ending is looked at before the scheme: a web address that ends in .eth or .bit goes
        // to the name flows, and the .bit lookup gets the whole address, scheme included.
        QTest::newRow("web-address-ending-eth") << u"https://example.eth"_s << u"ens"_s;
        QTest::newRow("web-address-ending-bit") << u"http://example.bit"_s << u"dotbit http://example.bit"_s;
        QTest::newRow("ipns-key") << u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s
                                  << u"resolve k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;
        QTest::newRow("dnslink-domain") << u"blog.example.org"_s << u"resolve blog.example.org"_s;
        // Two spaces trim to an empty string, which still reaches the resolver. The expected text
        // is "resolve " with its trailing space because the fake appends the empty name to it.
        QTest::newRow("empty") << u"  "_s << u"resolve "_s;
    }
    void routing()
    {
        QFETCH(QString, input);
        QFETCH(QString, call);
        FollowingSandbox sandbox;
        // Nothing is served on the addresses used here and the fakes have no answers, so whichever
        // flow is chosen has to end in an error.
        const Result<FollowingVorletModel *> site = QCoro::waitFor(FollowingVorletModel::follow(input));
        QVERIFY(!site); // every fake refuses
        if (call.isEmpty()) {
            QVERIFY(m_calls.isEmpty());
            QCOMPARE(site.error().kind, VorletError::NetworkError); // the feed flow tried the address
        } else {
            // value(0) gives an empty string when nothing was noted, so a wrong route fails the
            // comparison instead of reading past the end of the list.
            QCOMPARE(m_calls.value(0), call);
        }
        QVERIFY(folderEntries(FollowingVorletModel::followingRootPath()).isEmpty());
    }

    // The sample key has 62 characters. The rows pin three rules: a small k in front, the full
    // length (61 is refused), and no regard to case after the k.
    void ipnsKeyTest_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("isKey");
        const QString key = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;
        QTest::newRow("node-key") << key << true;
        QTest::newRow("upper-case-after-k") << u"k"_s + key.mid(1).toUpper() << true;
        QTest::newRow("capital-K") << u"K"_s + key.mid(1) << false;
        QTest::newRow("one-digit-short") << key.chopped(1) << false;
        QTest::newRow("peer-id-base58") << u"12D3KooWD3eckifWpRn9wQpMG9R9hX3sD158z7EqHWmweQAJU5SA"_s << false;
        QTest::newRow("domain") << u"blog.example.org"_s << false;
        QTest::newRow("bare-k") << u"k"_s << false;
    }
    void ipnsKeyTest()
    {
        QFETCH(QString, link);
        QFETCH(bool, isKey);
        QCOMPARE(FollowingVorletModel::isIPNSKey(link), isKey);
    }

    // The link is given with a trailing space, so the match has to be made on the trimmed input.
    // The existing site is selected, the result is an error, and no lookup is started.
    void alreadyFollowed()
    {
        FollowingSandbox sandbox;
        FollowingVorletRecord record = sampleSite(u"Known"_s, VorletType::Ens);
        record.link = u"name.eth"_s;
        FollowingVorletModel known(record);
        FollowingVorletRecord archived = sampleSite(u"Archived"_s, VorletType::Ens);
        m_followed = {&known};
        const Result<FollowingVorletModel *> again = QCoro::waitFor(FollowingVorletModel::follow(u"name.eth "_s));
        // Emptied before the checks, because a failing QVERIFY or QCOMPARE returns at once and
        // would leave the address of a local model in the member.
        m_followed.clear();
        QVERIFY(!again);
        QCOMPARE(again.error().kind, VorletError::VorletExistsError);
        QCOMPARE(m_selected, &known);
        QVERIFY(m_calls.isEmpty());
    }

    // hugo's site: followed by its address, refreshed when it gains a post and when it drops one.
    void webFeedSite()
    {
        FollowingSandbox sandbox;
        SiteServer web;
        web.serve(u"/"_s, "text/html; charset=utf-8", fixture(u"corpus/hugo-site-v1/index.html"_s));
        // The page at "/" is the followed address; the feed is found through it. Serving a path
        // again further down replaces its content, which is how the site changes between
        // refreshes.
        web.serve(u"/index.xml"_s, "application/rss+xml", fixture(u"corpus/hugo-site-v1/index.xml"_s));
        web.serve(u"/avatar.png"_s, "image/png", fixture(u"avatar.png"_s));
        const QString link = web.origin() + u'/';
        const Result<FollowingVorletModel *> followed = QCoro::waitFor(FollowingVorletModel::follow(link));
        QVERIFY2(followed, qPrintable(followed ? QString() : followed.error().detail));
        // The result carries a raw pointer that the caller owns, so it is taken over before the
        // first check that could return early.
        std::unique_ptr<FollowingVorletModel> site(*followed);
        QCOMPARE(site->vorletType(), VorletType::Dns);
        QVERIFY(FollowingVorletModel::load(site->basePath())); // what the store loads at its next start
        QCOMPARE(site->name(), u"Ada & Friends: Notes"_s);
        QCOMPARE(site->link(), link);
        QVERIFY(!site->record().cid);
        // A first follow stamps both times with the same moment.
        QCOMPARE(site->record().created, site->record().lastRetrieved);
        QCOMPARE(site->articles()->size(), 5);
        QCOMPARE(site->articles()->first()->title(), u"A long read"_s);
        QVERIFY(site->articles()->first()->summary()->endsWith(u"..."_s));
        QVERIFY(site->avatar());
        QVERIFY(QFile::exists(site->avatarPath()));
        // One file for each of the five articles, and below it the staging folder is gone once the
        // site has been moved into place.
        QCOMPARE(folderEntries(site->articlesPath()).size(), 5);
        QVERIFY(!QFileInfo::exists(StagedSite::stagingRootPath()));

        // The site adds a post: it is merged; then the site drops it again: it stays.
        web.serve(u"/index.xml"_s, "application/rss+xml", fixture(u"corpus/hugo-site-v2/index.xml"_s));
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(site->articles()->size(), 6);
        QCOMPARE(site->articles()->first()->title(), u"A new post"_s);
        web.serve(u"/index.xml"_s, "application/rss+xml", fixture(u"corpus/hugo-site-v1/index.xml"_s));
        // The feed is back to five entries, but a refresh adds and does not remove: 5 articles,
        // then 6, and still 6 both in memory and on disk.
        QVERIFY(QCoro::waitFor(site->update()));
        QCOMPARE(site->articles()->size(), 6);
        QCOMPARE(folderEntries(site->articlesPath()).size(), 6);

        // A page that links no feed any more fails the refresh and changes nothing.
        web.serve(u"/"_s, "text/html", "<html><title>Gone</title></html>");
        // The same lack of a feed link gives InvalidVorletURLError on a first follow (see
        // webFeedRefusals) but VorletFeedError here, where the site is already known.
        const Result<> gone = QCoro::waitFor(site->update());
        QVERIFY(!gone);
        QCOMPARE(gone.error().kind, VorletError::VorletFeedError);
        QCOMPARE(site->name(), u"Ada & Friends: Notes"_s);
    }

    // A page without a feed link and an address with no page are both refused as a bad link. A
    // document that is served as a feed but breaks off inside its title is a feed error.
    void webFeedRefusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::newRow("page-without-feed") << u"/plain"_s << int(VorletError::InvalidVorletURLError);
        QTest::newRow("not-found") << u"/missing"_s << int(VorletError::InvalidVorletURLError);
        QTest::newRow("not-a-feed") << u"/broken.xml"_s << int(VorletError::VorletFeedError);
    }
    void webFeedRefusals()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        FollowingSandbox sandbox;
        SiteServer web;
        web.serve(u"/plain"_s, "text/html", "<html><title>Plain</title></html>");
        web.serve(u"/broken.xml"_s, "application/rss+xml", "<rss><channel><title>cut");
        const Result<FollowingVorletModel *> site = QCoro::waitFor(FollowingVorletModel::follow(web.origin() + path));
        QVERIFY(!site);
        QCOMPARE(int(site.error().kind), kind);
        QVERIFY(folderEntries(FollowingVorletModel::followingRootPath()).isEmpty());
    }

    // The site is built beside "Following" and moved in last: when that fails, nothing is left.
    void failedWriteLeavesNothing()
    {
        FollowingSandbox sandbox;
        SiteServer web;
        web.serve(u"/index.xml"_s, "application/rss+xml", fixture(u"corpus/hugo-site-v1/index.xml"_s));
        const QString root = FollowingVorletModel::followingRootPath();
        // An immutable folder accepts no new entries, so the final move into it fails. Setting the
        // flag needs the right privileges and a file system that knows it, hence the skip.
        if (QProcess::execute(u"chattr"_s, {u"+i"_s, root}) != 0)
            QSKIP("chattr cannot make the folder immutable here");
        const Result<FollowingVorletModel *> site = QCoro::waitFor(FollowingVorletModel::follow(web.origin() + u"/index.xml"_s));
        // The flag has to come off before the checks: one that fails returns at once, and the
        // sandbox could not remove an immutable folder.
        QProcess::execute(u"chattr"_s, {u"-i"_s, root});
        QVERIFY(!site);
        QCOMPARE(site.error().kind, VorletError::PersistenceError);
        QVERIFY(folderEntries(root).isEmpty());
        QVERIFY(folderEntries(StagedSite::stagingRootPath()).isEmpty());
    }
};

// No window system is needed, but the application object is: QCoro::waitFor and the network code
// depend on its event loop.
QTEST_GUILESS_MAIN(TestFollowFlows)
#include "tst_followflows.moc"
