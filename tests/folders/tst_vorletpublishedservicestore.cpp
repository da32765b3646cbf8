// Published folders against the real bundled node: adding, publishing, the versions and the
// gateway, the removal queue across node restarts, keys, and the records' files.

#include "nodesession.h"

#include <folders/publishedfolderfiles.h>
#include <folders/vorletpublishedservicemonitor.h>
#include <folders/vorletpublishedfolder.h>
#include <folders/vorletpublishedservicestore.h>
#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <platform/threadnetwork.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Folders;

static void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TestPublishedServiceStore final : public QObject
{
    Q_OBJECT

private:
    NodeSession m_node;

    // A store over a library of its own, with a folder to publish.
    struct Fixture
    {
        explicit Fixture(NodeSession &node)
            : store(*node.daemon, *node.state, library.path())
        {
            writeFile(content.path() + u"/hello.txt"_s, "hello from a folder\n");
            store.hooks().alert = [this](const QString &title, const QString &text) { alerts.append(title + u" | "_s + text); };
        }
        QTemporaryDir library;
        QTemporaryDir content;
        VorletPublishedServiceStore store;
        QStringList alerts;
        PublishedFolderFiles files() const { return store.files(); }
    };

    QByteArray fetch(const QUrl &url)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url);
        request.setTransferTimeout(20'000);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        if (!QTest::qWaitFor([&reply] { return reply->isFinished(); }, 20000))
            return {};
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_node.start()); }
    void cleanupTestCase() { m_node.finish(); }
    void init() { QSettings().remove(QString::fromLatin1(VorletPublishedServiceStore::removalListKey)); }

    void recordsRoundTrip()
    {
        const VorletPublishedFolder fresh{QUuid::createUuid(), QUrl::fromLocalFile(u"/srv/a b"_s),
                                          QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
        const QJsonObject json = toJson(fresh);
        QVERIFY(!json.contains(u"published"_s) && !json.contains(u"publishedLink"_s));
        QCOMPARE(json.value(u"id"_s).toString(), fresh.id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(json.value(u"created"_s).toDouble() < 1e10); // seconds since 2001
        const Result<QList<VorletPublishedFolder>> back = decodeFolders(encodeFolders({fresh}));
        QVERIFY(back);
        QCOMPARE(back->first().url, fresh.url);
        QVERIFY(!back->first().isPublished());
        const QByteArray badId = "[{\"id\":\"x\",\"url\":\"file:///a\",\"created\":1}]";
        const QByteArray noUrl = "[{\"id\":\"6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B\",\"created\":1}]";
        QVERIFY(!decodeFolders(badId));
        QVERIFY(!decodeFolders(noUrl));
        QVERIFY(decodeFolders("[]")->isEmpty());

        QTemporaryDir library;
        const PublishedFolderFiles files(library.path());
        const QString keyName = fresh.keyName();
        QList<VorletPublishedFolderVersion> versions;
        for (const QString &cid : {u"bafy1"_s, u"bafy2"_s, u"bafy3"_s})
            versions.append({fresh.id, cid, QDateTime::currentDateTimeUtc()});
        QVERIFY(files.saveVersions(keyName, versions));
        QCOMPARE(files.lastPublishedCID(keyName), std::optional<QString>(u"bafy3"_s));
        files.removeVersions(keyName);
        QCOMPARE(files.lastPublishedCID(keyName), std::nullopt);
        QVERIFY(!files.versionsFile(u"../../x"_s));

        // A damaged history is kept aside, never overwritten by the next save.
        writeFile(files.historyPath(), "[{ broken");
        QVERIFY(!files.loadHistory());
        QVERIFY(!QFile::exists(files.historyPath()));
        const QStringList aside = QDir(QFileInfo(files.historyPath()).absolutePath()).entryList({u"history.json.bad-*"_s});
        QCOMPARE(aside.size(), 1);
    }

    // Added, kept across a node restart before its first publish, published (key, version,
    // gateway), published again, refused when unchanged and not forced.
    void addPublishAndRepublish()
    {
        Fixture fixture(m_node);
        const Result<VorletPublishedFolder> added = fixture.store.addFolderAt(fixture.content.path());
        QVERIFY2(added, added ? "" : qPrintable(added.error().message));
        const QJsonArray history = QJsonDocument::fromJson(readFile(fixture.files().historyPath())).array();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().toObject().value(u"id"_s).toString(), added->keyName());
        QCOMPARE(history.first().toObject().value(u"url"_s).toString(), QUrl::fromLocalFile(fixture.content.path()).toString());

        QVERIFY(m_node.stop());
        QVERIFY(m_node.launch());
        QVERIFY(QCoro::waitFor(fixture.store.reloadPublishedFolders()));
        QCOMPARE(fixture.store.publishedFolders().size(), 1); // no key yet, and still listed

        QSignalSpy publishing(&fixture.store, &VorletPublishedServiceStore::publishingFoldersChanged);
        const Result<> published = QCoro::waitFor(fixture.store.publish(*added, false));
        QVERIFY2(published, published ? "" : qPrintable(published.error().message + u' ' + published.error().detail));
        QCOMPARE(publishing.size(), 2);
        QVERIFY(fixture.store.publishingFolders().isEmpty());
        QVERIFY(m_node.keys().contains(added->keyName()));
        const VorletPublishedFolder after = *fixture.store.folder(added->id);
        QVERIFY(after.isPublished());
        QVERIFY(after.publishedLink->startsWith(u"k51"_s));
        QCOMPARE(fixture.files().loadVersions(added->keyName())->size(), 1);
        const QUrl file(fixture.store.localGatewayURL(after)->toString() + u"/hello.txt"_s);
        QCOMPARE(fetch(file), "hello from a folder\n"_ba);

        QVERIFY(QCoro::waitFor(fixture.store.publish(after, true)));
        QCOMPARE(fixture.files().loadVersions(added->keyName())->size(), 2);
        const Result<> unchanged = QCoro::waitFor(fixture.store.publish(after, false));
        QVERIFY(!unchanged);
        QCOMPARE(unchanged.error().kind, VorletError::PublishedServiceFolderUnchangedError);
        QCOMPARE(fixture.files().loadVersions(added->keyName())->size(), 2);

        // A changed folder publishes its new content under the same name.
        writeFile(fixture.content.path() + u"/hello.txt"_s, "changed\n");
        QVERIFY(QCoro::waitFor(fixture.store.publish(after, false)));
        QCOMPARE(fixture.files().loadVersions(added->keyName())->size(), 3);
        QCOMPARE(fetch(file), "changed\n"_ba);
    }

    // With automatic publishing off (as it starts) no folder is watched, yet a folder edited
    // after its publish shows as changed, and a publish clears that.
    void changesSincePublishShowWithoutWatching()
    {
        Fixture fixture(m_node);
        const VorletPublishedFolder added = *fixture.store.addFolderAt(fixture.content.path());
        QVERIFY(!fixture.store.autoPublish());
        QVERIFY(fixture.store.monitors().empty());
        QVERIFY(QCoro::waitFor(fixture.store.publish(added, true)));
        fixture.store.refreshChangedFolders();
        QTest::qWait(300);
        QVERIFY(!fixture.store.changedSincePublish(added.id));

        QTest::qWait(20); // a later time than the publish's on every file system
        QFile file(fixture.content.path() + u"/hello.txt"_s);
        QVERIFY(file.open(QIODevice::Append));
        file.write("edited inside\n");
        file.close();
        fixture.store.refreshChangedFolders();
        QTRY_VERIFY(fixture.store.changedSincePublish(added.id));

        QVERIFY(QCoro::waitFor(fixture.store.publish(*fixture.store.folder(added.id), false)));
        QTRY_VERIFY(!fixture.store.changedSincePublish(added.id));
        // Moved away and back unchanged, it is still as published.
        QTest::qWait(20);
        const QString away = fixture.content.path() + u"-away"_s;
        QVERIFY(QDir().rename(fixture.content.path(), away));
        QVERIFY(QDir().rename(away, fixture.content.path()));
        fixture.store.refreshChangedFolders();
        QTest::qWait(300);
        QVERIFY(!fixture.store.changedSincePublish(added.id));
        // A folder removed inside counts too.
        QTest::qWait(20);
        QVERIFY(QDir(fixture.content.path()).mkpath(u"sub/deeper"_s));
        QTest::qWait(20);
        QVERIFY(QDir(fixture.content.path() + u"/sub"_s).removeRecursively());
        fixture.store.refreshChangedFolders();
        QTRY_VERIFY(fixture.store.changedSincePublish(added.id));
    }

    // The folders are read again only while someone watches the store's timer; with nobody
    // watching, an edit shows once it is looked at, and a monitor's event marks its folder alone.
    void foldersAreLookedAtWhileWatched()
    {
        Fixture fixture(m_node);
        const VorletPublishedFolder added = *fixture.store.addFolderAt(fixture.content.path());
        QVERIFY(QCoro::waitFor(fixture.store.publish(added, true)));
        QVERIFY(!fixture.store.timer().isActive());
        QTest::qWait(20);
        writeFile(fixture.content.path() + u"/hello.txt"_s, "edited while nobody watched\n");
        QTest::qWait(300);
        QVERIFY(!fixture.store.changedSincePublish(added.id));

        fixture.store.subscribeTimer();
        fixture.store.subscribeTimer();
        QVERIFY(fixture.store.timer().isActive());
        QTRY_VERIFY(fixture.store.changedSincePublish(added.id)); // looked at on the first subscription
        fixture.store.unsubscribeTimer();
        QVERIFY(fixture.store.timer().isActive());
        fixture.store.unsubscribeTimer();
        QVERIFY(!fixture.store.timer().isActive());

        QVERIFY(QCoro::waitFor(fixture.store.publish(*fixture.store.folder(added.id), false)));
        QTRY_VERIFY(!fixture.store.changedSincePublish(added.id));
        const QString pending = QString::fromLatin1(VorletPublishedServiceStore::pendingPrefix) + added.keyName();
        QSettings().remove(pending);
        fixture.store.setAutoPublish(true);
        QTest::qWait(1100); // the pending time is in seconds, after the publish's
        writeFile(fixture.content.path() + u"/sub/new.txt"_s, "seen by the monitor");
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store.changedSincePublish(added.id), 5000);
        fixture.store.setAutoPublish(false);
    }

    void offlineNodeChangesNothing()
    {
        Ipfs::IPFSDaemon idle;
        Ipfs::IPFSState offline(idle); // never launched
        QTemporaryDir library, content;
        VorletPublishedServiceStore store(idle, offline, library.path());
        const Result<VorletPublishedFolder> added = store.addFolderAt(content.path());
        QVERIFY(added);
        const QByteArray before = readFile(store.files().historyPath());
        const Result<> published = QCoro::waitFor(store.publish(*added, true));
        QVERIFY(!published);
        QCOMPARE(published.error().kind, VorletError::IPFSInactiveError);
        QVERIFY(store.publishingFolders().isEmpty());
        QCOMPARE(readFile(store.files().historyPath()), before);
        QVERIFY(!QFile::exists(*store.files().versionsFile(added->keyName())));
    }

    // Removed while the node is down: queued; after the next launch the queue is worked off,
    // the versions are gone and so is the key.
    void removalQueueSurvivesARestart()
    {
        Fixture fixture(m_node);
        const VorletPublishedFolder folder = *fixture.store.addFolderAt(fixture.content.path());
        QVERIFY(QCoro::waitFor(fixture.store.publish(folder, true)));
        const VorletPublishedFolder published = *fixture.store.folder(folder.id);

        QVERIFY(m_node.stop());
        fixture.store.removeFolder(published);
        QTRY_VERIFY(fixture.store.removalQueue().contains(folder.keyName()));
        QTest::qWait(500); // the unpublishing fails without the node: the key stays queued
        QVERIFY(fixture.store.removalQueue().contains(folder.keyName()));

        QVERIFY(m_node.launch());
        QCoro::waitFor(fixture.store.processPendingRemovalsNow());
        // The first attempt may still be on its way out; either one ends the queue entry.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store.removalQueue().isEmpty(), 20000);
        QTRY_VERIFY(!QFile::exists(*fixture.files().versionsFile(folder.keyName())));
        QVERIFY(!m_node.keys().contains(folder.keyName()));
        QVERIFY(!QSettings().contains(QString::fromLatin1(VorletPublishedServiceStore::bookmarkPrefix) + folder.keyName()));
    }

    // Unpublishing one of two folders with the same content leaves the content pinned for the other.
    void sharedContentStaysPinned()
    {
        Fixture fixture(m_node);
        QTemporaryDir twin;
        writeFile(twin.path() + u"/hello.txt"_s, "hello from a folder\n");
        const VorletPublishedFolder first = *fixture.store.addFolderAt(fixture.content.path());
        const VorletPublishedFolder second = *fixture.store.addFolderAt(twin.path());
        QVERIFY(QCoro::waitFor(fixture.store.publish(first, true)));
        QVERIFY(QCoro::waitFor(fixture.store.publish(second, true)));
        const QString cid = *fixture.store.lastPublishedCID(first.id);
        QCOMPARE(fixture.store.lastPublishedCID(second.id), std::optional<QString>(cid));
        QVERIFY(QCoro::waitFor(fixture.store.unpublish(first.keyName())));
        // Still pinned: removing the pin now works (it would fail on content no longer pinned).
        const Result<QByteArray> unpinned =
            QCoro::waitFor(m_node.daemon->runAPICommand(u"pin/rm"_s, {{u"arg"_s, cid}}, 30));
        QVERIFY2(unpinned, unpinned ? "" : qPrintable(unpinned.error().detail));
        QVERIFY(!QCoro::waitFor(m_node.daemon->runAPICommand(u"pin/rm"_s, {{u"arg"_s, cid}}, 30)));
    }

    // Queue entries that are no folder key never name a path or a key; a key already gone
    // leaves the queue.
    void removalQueueEntriesAreChecked()
    {
        Fixture fixture(m_node);
        const QString gone = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QSettings().setValue(QString::fromLatin1(VorletPublishedServiceStore::removalListKey),
                             QStringList{u"../../etc"_s, gone});
        QCoro::waitFor(fixture.store.processPendingRemovalsNow());
        QVERIFY(fixture.store.removalQueue().isEmpty());
    }

    void keyExport()
    {
        Fixture fixture(m_node);
        const VorletPublishedFolder folder = *fixture.store.addFolderAt(fixture.content.path());
        QVERIFY(QCoro::waitFor(fixture.store.publish(folder, true)));
        QTemporaryDir target;
        const Result<QString> written = QCoro::waitFor(fixture.store.exportFolderKeyTo(folder, target.path()));
        QVERIFY2(written, written ? "" : qPrintable(written.error().message + u' ' + written.error().detail));
        QCOMPARE(QFileInfo(*written).fileName(), QFileInfo(fixture.content.path()).fileName() + u".key"_s);
        const QFileDevice::Permissions mode = QFile::permissions(*written);
        QVERIFY(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
        QCOMPARE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(!readFile(*written).isEmpty());
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        // Never over an existing file.
        const QByteArray first = readFile(*written);
        QVERIFY(!QCoro::waitFor(fixture.store.exportFolderKeyTo(folder, target.path())));
        QCOMPARE(readFile(*written), first);
    }

    void addRefusals()
    {
        Fixture fixture(m_node);
        QVERIFY(fixture.store.addFolderAt(fixture.content.path()));
        const Result<VorletPublishedFolder> twice = fixture.store.addFolderAt(fixture.content.path());
        QVERIFY(!twice);
        QCOMPARE(twice.error().message, u"Selected folder has already been added."_s);
        // The library itself, a folder inside it, or one around the node's repository.
        QDir().mkpath(fixture.library.path() + u"/Public"_s);
        for (const QString &path : QStringList{fixture.library.path(), fixture.library.path() + u"/Public"_s,
                                               QFileInfo(Ipfs::IPFSCommand::repoPath()).absolutePath(), u"/"_s}) {
            const Result<VorletPublishedFolder> refused = fixture.store.addFolderAt(path);
            QVERIFY2(!refused && refused.error().code == ErrorCode::Denied, qPrintable(path));
        }
        QCOMPARE(fixture.store.publishedFolders().size(), 1);
    }

    // A folder that became a link to the library (or to the node's repository) after it was
    // added is refused when it is published, before anything reaches the node.
    void publishChecksTheRealPathAgain_data()
    {
        QTest::addColumn<bool>("repository");
        QTest::newRow("link-to-library") << false;
        QTest::newRow("link-to-repository") << true;
    }
    void publishChecksTheRealPathAgain()
    {
        QFETCH(bool, repository);
        Fixture fixture(m_node);
        const QString folderPath = fixture.content.path() + u"/site"_s;
        writeFile(folderPath + u"/index.html"_s, "<p>hi</p>\n");
        const Result<VorletPublishedFolder> added = fixture.store.addFolderAt(folderPath);
        QVERIFY(added);
        QVERIFY(QDir(folderPath).removeRecursively());
        const QString target = repository ? Ipfs::IPFSCommand::repoPath() : fixture.library.path();
        QVERIFY(QFile::link(target, folderPath));
        const Result<> published = QCoro::waitFor(fixture.store.publish(*added, true));
        QVERIFY(!published);
        QCOMPARE(published.error().code, ErrorCode::Denied);
        QVERIFY(!fixture.files().loadVersions(added->keyName()).value_or(QList<VorletPublishedFolderVersion>()).size());
        QVERIFY(fixture.store.publishingFolders().isEmpty());
    }

    // With automatic publishing on, a change in a folder records its time.
    void monitorRecordsAChange()
    {
        Fixture fixture(m_node);
        const VorletPublishedFolder folder = *fixture.store.addFolderAt(fixture.content.path());
        const QString pending = QString::fromLatin1(VorletPublishedServiceStore::pendingPrefix) + folder.keyName();
        QSettings().remove(pending);
        fixture.store.setAutoPublish(true);
        QCOMPARE(fixture.store.monitors().size(), size_t(1));
        writeFile(fixture.content.path() + u"/sub/new.txt"_s, "x");
        QTRY_VERIFY_WITH_TIMEOUT(QSettings().contains(pending), 5000);
        fixture.store.setAutoPublish(false);
        QVERIFY(fixture.store.monitors().empty());
    }

    // A large folder (4,000 subfolders, then 100,000 new files): the watch walks it and
    // reads its changes on a thread of its own, the store's thread keeps turning its event loop
    // (the longest pause between the ticks of a 10 ms timer stays far below a second), and the
    // change is recorded there.
    void aLargeFolderIsWatchedOffTheStoresThread()
    {
        Fixture fixture(m_node);
        for (int i = 0; i < 2000; ++i)
            QVERIFY(QDir().mkpath(fixture.content.path() + u"/album-%1/day"_s.arg(i)));
        const VorletPublishedFolder folder = *fixture.store.addFolderAt(fixture.content.path());
        const QString pending = QString::fromLatin1(VorletPublishedServiceStore::pendingPrefix) + folder.keyName();
        QSettings().remove(pending);
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        ticks.setInterval(10);
        connect(&ticks, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start();
        fixture.store.setAutoPublish(true);
        QCOMPARE(fixture.store.monitors().size(), size_t(1));
        QVERIFY(fixture.store.monitors().front()->watchingThread());
        QVERIFY(fixture.store.monitors().front()->watchingThread() != QThread::currentThread());
        std::atomic<bool> written = false;
        std::thread writer([&] {
            for (int i = 0; i < 100'000; ++i) {
                QFile file(fixture.content.path() + u"/album-%1/day/new-%2.txt"_s.arg(i % 2000).arg(i));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
            }
            written = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(written.load(), 120'000);
        writer.join();
        QTRY_VERIFY_WITH_TIMEOUT(QSettings().contains(pending), 10'000);
        QTest::qWait(1500);
        ticks.stop();
        qInfo("longest pause of the event loop: %lld ms", longestGap);
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        fixture.store.setAutoPublish(false);
        QVERIFY(fixture.store.monitors().empty());
    }
};

QTEST_GUILESS_MAIN(TestPublishedServiceStore)
#include "tst_vorletpublishedservicestore.moc"
