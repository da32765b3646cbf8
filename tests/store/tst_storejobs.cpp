// The store's jobs: the periodic publish and update runs with their caps of 5 and 4, the
// traffic run, the refresh after updates, overlapping runs skipping busy sites, and the jobs
// over all own sites, the Stashery status check against a loopback stand-in of the service.

#include "store/librarystoreservices.h"
#include "storefixture.h"

#include <publish/debuglinecapture.h>
#include <publish/loopbackserver.h>

#include <store/followedvorlet.h>

#include <model/articlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>


#include <QCoroTimer>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace StoreFixture;

// How many fake operations run at once, and the most that ever did.
struct Concurrency
{
    // With fakeWork(), running equals started minus finished. A fake that counts only started and
    // finished leaves running and peak at 0.
    int running = 0;
    int peak = 0;
    int started = 0;
    int finished = 0;
    // Names in the order the operations started; a site worked on twice appears twice.
    QStringList names;
};

// A QCoro task runs at once up to its first wait, so the start is already counted when the call
// returns, and tests can check started without running the event loop. The name is taken by value
// because the coroutine outlives the caller's string. The counters are only pointed to and must
// outlive the work.
static QCoro::Task<> fakeWork(Concurrency *count, QString name, std::chrono::milliseconds duration)
{
    ++count->started;
    count->names.append(name);
    count->peak = std::max(count->peak, ++count->running);
    co_await QCoro::sleepFor(duration);
    --count->running;
    ++count->finished;
}

// A followed site whose update takes a while and then adds an article without telling anyone,
// so only the job's refresh brings it into the lists.
class SlowFollowedVorlet final : public FollowedVorlet
{
public:
    SlowFollowedVorlet(QUuid id, QString name, Concurrency *count)
        : m_id(id), m_name(std::move(name)), m_count(count)
    {
    }
    QUuid id() const override { return m_id; }
    QString name() const override { return m_name; }
    bool isArchived() const override { return false; }
    std::optional<QList<ArticleModel *>> articleList() const override { return m_articles; }
    QString navigationSubtitle() const override { return QString::number(m_articles.size()); }
    // Identity counts here, not the id: two objects loaded from the same folder are different
    // sites to this fake.
    bool equals(const FollowedVorlet &other) const override { return &other == this; }
    size_t hash(size_t seed) const override { return qHash(m_id, seed); }
    std::optional<QDateTime> readDate(const ArticleModel &) const override { return std::nullopt; }
    void markRead(ArticleModel &) override {}
    QCoro::Task<Result<>> update() override
    {
        // The site can be deleted while the update sleeps. The guard is checked before any member
        // is touched again; going on through a bare this would write to freed memory.
        QPointer<SlowFollowedVorlet> self(this);
        co_await fakeWork(m_count, m_name, 40ms);
        if (self) {
            ArticleFields fields;
            fields.id = QUuid::createUuid();
            fields.title = m_name + u" news"_s;
            // The current time puts the article into the today view, which timersKeepTheirCaps()
            // reads.
            fields.created = QDateTime::currentDateTimeUtc();
            // The site is the article's parent, so the article is deleted with it and the list
            // needs no cleanup.
            m_articles.append(new ArticleModel(fields, this));
        }
        co_return Result<>{};
    }

private:
    QUuid m_id;
    QString m_name;
    Concurrency *m_count;
    QList<ArticleModel *> m_articles;
};

// The fakes keep a reference to the counters, so a test must declare its Concurrency before the
// store and keep it until running work has ended. Services not replaced here stay those of the
// library, so own sites are still read from the sandbox's files.
static StoreServices fakeServices(Concurrency &count, std::chrono::milliseconds duration = 40ms)
{
    StoreServices services = StoreTest::libraryStoreServices();
    services.publish = [&count, duration](Vorlet::Store::VorletStore &, MyVorletModel *site) -> QCoro::Task<Result<>> {
        // The coroutine is a lambda without captures that gets what it needs as parameters, which
        // are kept in its frame. Captures would live in the lambda object, and this temporary one
        // is gone once the call returns, long before the sleep ends.
        return [](Concurrency *c, QString name, std::chrono::milliseconds d) -> QCoro::Task<Result<>> {
            co_await fakeWork(c, name, d);
            co_return Result<>{};
        }(&count, site->name(), duration);
    };
    services.updateTrafficAnalytics = [&count, duration](MyVorletModel *site) {
        return fakeWork(&count, site->name(), duration);
    };
    services.aggregate = [&count, duration](VorletStore &, MyVorletModel *site) {
        return fakeWork(&count, site->name(), duration);
    };
    services.pinToStashery = services.updateTrafficAnalytics;
    services.loadFollowingVorlet = [&count](const QString &folder) -> Result<FollowedVorlet *> {
        // A file that does not open gives empty bytes, then an empty object, so the site gets an
        // empty name and no readable id instead of an error.
        const QJsonObject record = QJsonDocument::fromJson([&] {
            QFile file(folder + u"/vorlet.json"_s);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }()).object();
        return new SlowFollowedVorlet(JSONCoder::uuidFromString(record.value(u"id"_s).toString()),
                                      record.value(u"name"_s).toString(), &count);
    };
    return services;
}

static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10'000)
{
    // qWaitFor() runs the event loop while it waits, which is what lets the sleeping fakes move
    // on. It returns false on a timeout, so callers wrap it in QVERIFY.
    return QTest::qWaitFor(condition, timeoutMs);
}

static void writeSites(const QString &library, int count, const QString &prefix = u"Site "_s)
{
    for (int i = 0; i < count; ++i)
        writeOwnSite(library, prefix + QString::number(i));
}

class TestStoreJobs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startTestCase(); }
    void init() { startTest(); }

    void rebuiltSiteIsPublishedByTheStore_data()
    {
        QTest::addColumn<int>("object"); // 0 the site, 1 none, 2 another kind of object
        QTest::addColumn<int>("publishes");
        QTest::newRow("own-site") << 0 << 1;
        QTest::newRow("no-object") << 1 << 0;
        QTest::newRow("not-a-site") << 2 << 0;
    }

    // The publish after a rebuild needs no window: the store listens for the whole run.
    void rebuiltSiteIsPublishedByTheStore()
    {
        QFETCH(int, object);
        QFETCH(int, publishes);
        LibrarySandbox library;
        writeSites(library.root(), 1);
        StoreServices services = StoreTest::libraryStoreServices();
        QStringList published;
        services.publish = [&published](Vorlet::Store::VorletStore &, MyVorletModel *site) -> QCoro::Task<Result<>> {
            published.append(site->name());
            co_return Result<>{};
        };
        // Intervals of ten minutes keep the timers from firing during the test, so a publish
        // counted here comes from the notification.
        VorletStore store(services, {600'000, 600'000, 600'000});
        QVERIFY(waitLoaded(store));
        QObject other;
        // Row 2 sends a real QObject that is no site, so a receiver that checks merely for a
        // non-null object would fail. Row 1 sends an invalid QVariant.
        const QVariant sent = object == 0 ? QVariant::fromValue<QObject *>(store.myVorlets().constFirst())
                              : object == 2 ? QVariant::fromValue<QObject *>(&other)
                                            : QVariant();
        NotificationCenter::instance().post(NotificationName::publishMyVorlet, sent);
        // The two rows that expect no publish would pass trivially if the count were read at once,
        // so pending work gets its chance first.
        settle();
        QCOMPARE(published.size(), publishes);
    }

    void publishRunStartsFiveBeforeItWaits_data()
    {
        QTest::addColumn<int>("sites");
        QTest::addColumn<int>("peak");
        // More sites than places: five start together and the other three follow as places come
        // free, so the peak stays at 5 while eight finish.
        QTest::newRow("eight-sites") << 8 << 5;
        QTest::newRow("five-sites") << 5 << 5;
        QTest::newRow("one-site") << 1 << 1;
        QTest::newRow("no-sites") << 0 << 0;
    }

    void publishRunStartsFiveBeforeItWaits()
    {
        QFETCH(int, sites);
        QFETCH(int, peak);
        LibrarySandbox library;
        writeSites(library.root(), sites);
        Concurrency count;
        VorletStore store(fakeServices(count, 60ms));
        QVERIFY(waitLoaded(store));
        // The task is kept, not awaited, so that the next line sees the state at the run's first
        // wait, before the event loop has turned.
        auto run = store.publishAllMyVorlets();
        QCOMPARE(count.started, std::min(sites, 5)); // started before the first wait
        // Runs the event loop until the whole run is done. The finished count below therefore also
        // covers sites that had to wait for a place.
        QCoro::waitFor(std::move(run));
        QCOMPARE(count.finished, sites);
        QCOMPARE(count.peak, peak);
    }

    // The timers with short intervals: a run publishes never more than 5 at once and updates
    // never more than 4 followed sites, and the article lists show what the updates brought.
    // (Each run has places of its own, so the runs here do not overlap.)
    void timersKeepTheirCaps()
    {
        LibrarySandbox library;
        writeSites(library.root(), 9);
        for (int i = 0; i < 7; ++i)
            writeFollowedSite(library.root(), u"Friend "_s + QString::number(i));
        Concurrency publishes;
        // Publishes and updates run at the same time, so each job needs its own counters. One
        // shared peak could reach 9 with both caps kept.
        Concurrency updates;
        StoreServices services = fakeServices(publishes, 40ms);
        // Only the loader is taken from the second set of fakes; the sites it creates count into
        // updates.
        services.loadFollowingVorlet = fakeServices(updates).loadFollowingVorlet;
        // The traffic fake counts into publishes as well, and as that job has no cap it could push
        // the peak above 5.
        services.updateTrafficAnalytics = {};
        {
            VorletStore store(services, {250, 250, 60'000});
            QVERIFY(waitLoaded(store));
            store.setSelectedView(VorletDetailViewType::today());
            QCOMPARE(store.selectedArticleList()->size(), 0);
            QCOMPARE(publishes.started, 0); // the first firing comes one interval after start

            // Two full runs of each job: 2 x 9 publishes and 2 x 7 updates. Both site counts
            // exceed their caps, so some sites have to wait for a place.
            QVERIFY(waitFor([&] { return publishes.finished >= 18 && updates.finished >= 14; }));
            // The fake adds its article silently, so the seven articles, one from each friend, can
            // show up only through the refresh after an update run.
            QVERIFY(waitFor([&] { return store.selectedArticleList()->size() >= 7; }));
            QVERIFY(store.navigationSubtitle().endsWith(u" fetched today"_s));
        }
        // Fakes started by the store may still be asleep after it is gone, and they write to the
        // counters when they wake. The counters must not leave scope before running is back to 0.
        QVERIFY(waitFor([&] { return publishes.running == 0 && updates.running == 0; }));
        // The first check prints the peak if the cap is broken. The equality after it shows that
        // the cap is also reached, which a job running one site at a time would miss.
        QVERIFY2(publishes.peak <= 5, qPrintable(QString::number(publishes.peak)));
        QCOMPARE(publishes.peak, 5);
        QVERIFY2(updates.peak <= 4, qPrintable(QString::number(updates.peak)));
        QCOMPARE(updates.peak, 4);
    }

    // Five publishes that never return hold the five places of their own run only: the next
    // run publishes the site they left waiting, and their run itself ends at the deadline.
    void hungPublishesHoldTheirRunOnly()
    {
        LibrarySandbox library;
        writeSites(library.root(), 6);
        Concurrency count;
        bool released = false;
        QStringList hung;
        StoreServices services = fakeServices(count);
        services.publish = [&](Vorlet::Store::VorletStore &, MyVorletModel *site) -> QCoro::Task<Result<>> {
            // The first five different sites hang. A sixth site, or a second publish of a hung
            // one, returns at once.
            const bool hangs = hung.size() < 5 && !hung.contains(site->name());
            if (hangs)
                hung.append(site->name());
            return [](Concurrency *c, QString name, bool hangs, bool *released) -> QCoro::Task<Result<>> {
                ++c->started;
                c->names.append(name);
                // Sleeping in short steps keeps the event loop free, so the other runs and the
                // deadline can go on while this publish hangs. It polls a flag of the test
                // function, which must live until the loop has ended.
                while (hangs && !*released)
                    co_await QCoro::sleepFor(10ms);
                ++c->finished;
                co_return Result<>{};
            }(&count, site->name(), hangs, &released);
        };
        // The long intervals keep the timers out of the test, so both runs are started by hand.
        // The fourth value is the deadline of a run, shortened to 300 ms so that the first run can
        // end while its publishes hang.
        VorletStore store(services, {600'000, 300'000, 60'000, 300});
        QVERIFY(waitLoaded(store));
        bool firstRunEnded = false;
        // By the time this call returns, five publishes have started and hang, and the sixth site
        // waits for a place in this run.
        QCoro::connect(store.publishAllMyVorlets(), &store, [&] { firstRunEnded = true; });
        QCOMPARE(count.started, 5);
        QCOMPARE(hung.size(), 5);

        bool secondRunEnded = false;
        QCoro::connect(store.publishAllMyVorlets(), &store, [&] { secondRunEnded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(secondRunEnded, 2000); // the hung five are skipped, not waited for
        // The second run skips the five busy sites and publishes the sixth, the one publish that
        // has finished so far.
        QCOMPARE(count.finished, 1);
        // The sixth name to start, after the five hung ones. value() gives an empty string if
        // there is none, so the next check fails instead of reading past the end.
        const QString waiting = count.names.value(5);
        QVERIFY(!waiting.isEmpty() && !hung.contains(waiting));
        QTRY_VERIFY_WITH_TIMEOUT(firstRunEnded, 5000);
        // Written as a difference because the first run may or may not publish the sixth site too:
        // 6 started and 1 finished, or 7 and 2, both hold.
        QCOMPARE(count.finished, count.started - 5); // the hung ones still run
        // The hung publishes point to count and released, which are locals here. They have to be
        // let go and waited for before the function returns.
        released = true;
        QVERIFY(waitFor([&] { return count.finished == count.started; }));
    }

    void updateRunRefreshesEvenWithoutSites()
    {
        LibrarySandbox library;
        Concurrency count;
        VorletStore store(fakeServices(count));
        QVERIFY(waitLoaded(store));
        store.setSelectedView(VorletDetailViewType::unread());
        // Created after the view is chosen, so a signal sent by that choice is not counted. The
        // one signal expected is the refresh of a run that had nothing to update.
        QSignalSpy refreshed(&store, &VorletStore::selectedArticleListChanged);
        QCoro::waitFor(store.updateAllFollowingVorlets());
        QCOMPARE(refreshed.count(), 1);
    }

    void trafficRunHasNoCap()
    {
        LibrarySandbox library;
        // Seven is more than the caps of 5 and 4, so a peak of 7 rules out either of them being
        // applied here.
        writeSites(library.root(), 7);
        Concurrency count;
        VorletStore store(fakeServices(count));
        QVERIFY(waitLoaded(store));
        QCoro::waitFor(store.updateAllTrafficAnalytics());
        QCOMPARE(count.peak, 7);
    }

    // A run that meets a site an earlier run of the same job still works on leaves it out;
    // the other sites and the other jobs go on.
    void overlappingRunsSkipBusySites()
    {
        LibrarySandbox library;
        writeSites(library.root(), 3);
        Concurrency count;
        // The work lasts 300 ms so that the second aggregate() surely meets the first one's sites
        // still busy.
        VorletStore store(fakeServices(count, 300ms));
        QVERIFY(waitLoaded(store));
        store.aggregate();
        QCOMPARE(count.started, 3);
        store.aggregate(); // all three still busy
        QCOMPARE(count.started, 3);
        // Busy sites are tracked for each job: the three sites being aggregated can still be
        // published, which takes started from 3 to 6.
        auto publish = store.publishAllMyVorlets(); // another job: not held back
        QCOMPARE(count.started, 6);
        QCoro::waitFor(std::move(publish));
        // The publish run may end before the aggregates do. Starting again too early would skip
        // sites and leave the count below 9.
        QVERIFY(waitFor([&] { return count.running == 0; }));
        QCoro::waitFor(store.aggregateAll()); // free again
        QCOMPARE(count.started, 9);
    }

    void pinRunTakesSitesThatSwitchedStasheryOn()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Off"_s);
        const QUuid on = writeOwnSite(library.root(), u"On"_s);
        const QUuid absent = writeOwnSite(library.root(), u"Absent"_s);
        // The setting has three states. One record gets true and one gets no value at all, which
        // must not be taken for switched on.
        for (const auto &[id, enabled] : {std::pair{on, std::optional<bool>(true)}, std::pair{absent, std::optional<bool>()}}) {
            Result<MyVorletRecord> record = loadMyVorletRecord(myFolder(library.root(), id) + u"/vorlet.json"_s);
            QVERIFY(record);
            record->stasheryEnabled = enabled;
            // The records are changed on disk before the store is created, so it loads the
            // settings as part of its normal start.
            QVERIFY(saveMyVorletRecord(*record, myFolder(library.root(), id) + u"/vorlet.json"_s));
        }
        writeOwnSite(library.root(), u"Archived On"_s, true);
        Concurrency count;
        VorletStore store(fakeServices(count));
        QVERIFY(waitLoaded(store));
        DebugLineCapture lines;
        store.pinToStashery();
        QCOMPARE(lines.lines(), QStringList{u"Pinning to Stashery..."_s});
        QVERIFY(waitFor([&] { return count.finished == 1; }));
        QCOMPARE(count.names, QStringList{u"On"_s});
    }

    void stasheryStatusReachesTheSiteRecord_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QString>("expectedCID");
        const QString cid = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
        // Fields the reply leaves out, here created and last_pinned, are written as nil. The CID
        // is filled in by each row.
        const QString status = u"Stashery status for Site: StasheryPinStatus(status: \"pinned\", last_known_ipns: "
                               "\"k51qzi5uqu5dabcdwxyz\", last_known_cid: \"%1\", size: 2048, created: nil, "
                               "last_checked: 1700000000, last_pinned: nil)"_s;
        const QByteArray body = R"({"status":"pinned","last_known_ipns":"k51qzi5uqu5dabcdwxyz","last_known_cid":"%1","size":2048,"last_checked":1700000000})";
        // The body is copied for each row because replace() changes the array in place. %url
        // stands at index 1 of the expected lines, since the address of the loopback server is
        // known only once the test runs.
        QTest::newRow("new-cid-saved")
            << QByteArray(body).replace("%1", cid.toLatin1()) << QString()
            << QStringList{u"Checking Stashery..."_s, u"%url"_s, status.arg(cid), u"Stashery CID for Site: "_s + cid,
                           u"Saved Vorlet Site with new Stashery Pin CID "_s + cid}
            << cid;
        // The record already holds the reported CID, so the lines end with the CID and no save is
        // logged.
        QTest::newRow("same-cid-not-saved-again")
            << QByteArray(body).replace("%1", cid.toLatin1()) << cid
            << QStringList{u"Checking Stashery..."_s, u"%url"_s, status.arg(cid), u"Stashery CID for Site: "_s + cid} << cid;
        const QString bad = u"../../not a cid"_s;
        // The refused text still appears in the log, but the record stays without a CID.
        QTest::newRow("malformed-cid-refused")
            << QByteArray(body).replace("%1", bad.toLatin1()) << QString()
            << QStringList{u"Checking Stashery..."_s, u"%url"_s, status.arg(bad), u"Stashery CID for Site: "_s + bad,
                           u"Stashery CID for Site is not a CID, not saved"_s}
            << QString();
        // Without a CID in the reply the check ends after the status line, with no CID line and no
        // save.
        QTest::newRow("no-cid-reported")
            << QByteArray(R"({"status":"queued"})") << QString()
            << QStringList{u"Checking Stashery..."_s, u"%url"_s,
                           u"Stashery status for Site: StasheryPinStatus(status: \"queued\", last_known_ipns: nil, "
                           "last_known_cid: nil, size: nil, created: nil, last_checked: nil, last_pinned: nil)"_s}
            << QString();
    }

    void stasheryStatusReachesTheSiteRecord()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, stored);
        QFETCH(QStringList, expectedLines);
        QFETCH(QString, expectedCID);
        LoopbackServer stashery;
        stashery.reply("GET", "/pin/site/status", {200, reply});
        LibrarySandbox library;
        const QUuid id = writeOwnSite(library.root(), u"Site"_s);
        const QString recordPath = myFolder(library.root(), id) + u"/vorlet.json"_s;
        Result<MyVorletRecord> record = loadMyVorletRecord(recordPath);
        QVERIFY(record);
        record->stasheryEnabled = true; // only a site switched on has a status to read
        // The endpoint is stored without the last path segment. The check adds /status itself,
        // which gives the path the server answers above.
        record->stasheryAPIEndpoint = stashery.url(u"/pin/site"_s).toString();
        // An empty column means the record has no CID to begin with, so the field is left alone
        // instead of being set to an empty string.
        if (!stored.isEmpty())
            record->stasheryPinCID = stored;
        QVERIFY(saveMyVorletRecord(*record, recordPath));

        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        // Capturing starts once the store has loaded, so lines written while loading do not shift
        // the indexes.
        DebugLineCapture lines;
        store.checkStasheryPinStatus();
        expectedLines.replace(1, u"Check Stashery Pin Status: "_s + stashery.url(u"/pin/site/status"_s).toString());
        QVERIFY(waitFor([&] { return lines.lines().size() >= expectedLines.size(); }));
        // The wait above ends as soon as enough lines are there. This pause lets a surplus line
        // arrive and fail the exact comparison.
        QTest::qWait(50);
        QCOMPARE(lines.lines(), expectedLines);
        Result<MyVorletRecord> saved = loadMyVorletRecord(recordPath);
        QVERIFY(saved);
        // The file and the site in memory are checked separately, because a CID could reach one
        // without the other.
        QCOMPARE(saved->stasheryPinCID.value_or(QString()), expectedCID);
        QCOMPARE(store.myVorlets().constFirst()->record().stasheryPinCID.value_or(QString()), expectedCID);
        QCOMPARE(stashery.requests().size(), 1);
    }

    void stasheryStatusOfASiteWithoutTheService()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Plain"_s); // switched off
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        DebugLineCapture lines;
        // Awaiting the run makes the log complete when it is read. The single line also shows that
        // a site without the service ends at nil, with no request line.
        QCoro::waitFor(store.checkAllStasheryPinStatus());
        QCOMPARE(lines.lines(), QStringList{u"Stashery status for Plain: nil"_s});
    }

    // A save that fails is tried again on the next run, although memory already holds the CID.
    void failedStasherySaveIsRetried()
    {
        const QString cid = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Site"_s);
        int saves = 0;
        StoreServices services = StoreTest::libraryStoreServices();
        // Kept before the member is replaced, so that calls after the first still write the real
        // file. The lambda holds its own copy.
        const auto realSave = services.saveMyVorletRecord;
        services.saveMyVorletRecord = [&saves, realSave](const MyVorletRecord &record, const QString &path) -> Result<> {
            if (++saves == 1)
                return fail(ErrorCode::Io, u"The disk is full."_s);
            return realSave(record, path);
        };
        services.checkStasheryPinStatus = [cid](MyVorletModel *) -> QCoro::Task<std::optional<Publish::StasheryPinStatus>> {
            // The CID is handed over as a parameter, so the coroutine's frame owns it and does not
            // depend on the lambda's capture.
            return [](QString reported) -> QCoro::Task<std::optional<Publish::StasheryPinStatus>> {
                Publish::StasheryPinStatus status;
                status.status = u"pinned"_s;
                status.last_known_cid = reported;
                co_return status;
            }(cid);
        };
        VorletStore store(services);
        QVERIFY(waitLoaded(store));
        MyVorletModel *site = store.myVorlets().constFirst();
        {
            DebugLineCapture lines;
            QCoro::waitFor(store.checkAllStasheryPinStatus());
            QCOMPARE(lines.lines().constLast(), u"Failed to save Vorlet Site with new Stashery Pin CID "_s + cid);
            // The failed save does not undo the change in memory, so from now on memory and file
            // disagree.
            QCOMPARE(site->record().stasheryPinCID, cid);
        }
        {
            DebugLineCapture lines;
            // The reported CID now equals the one in memory. A store comparing just these two
            // would see nothing to do and the file would never get the CID.
            QCoro::waitFor(store.checkAllStasheryPinStatus());
            QCOMPARE(lines.lines().constLast(), u"Saved Vorlet Site with new Stashery Pin CID "_s + cid);
        }
        {
            DebugLineCapture lines;
            // After a successful save the third run logs the CID as its last line and does not
            // save again.
            QCoro::waitFor(store.checkAllStasheryPinStatus());
            QCOMPARE(lines.lines().constLast(), u"Stashery CID for Site: "_s + cid);
        }
        // One failed save and one good one; the third run added none.
        QCOMPARE(saves, 2);
        // Read back from disk, since the site in memory has held the CID since the first run and
        // would prove nothing.
        QCOMPARE(loadMyVorletRecord(site->recordPath())->stasheryPinCID, cid);
    }
};

QTEST_GUILESS_MAIN(TestStoreJobs)
#include "tst_storejobs.moc"
