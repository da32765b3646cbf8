#include "apphome.h"
#include "offlinerepo.h"
#include "processmargin.h"
#include "processtable.h"

#include <folders/folderbookmark.h>
#include <folders/publishedfolderfiles.h>
#include <folders/vorletpublishedfolder.h>
#include <folders/vorletpublishedservicestore.h>
#include <platform/jsonsettings.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorlet::Folders;

// A published folder's publish cut off by a kill of the application, by a quit on a signal or by
// the application's own quit, with the real node and a folder of many files: the next start
// publishes it again, and it ends published.
class TestFolderPublishCut final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home; // each case's own

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = appHomeEnvironment(m_home->path());
        env.insert(u"VORLET_RESOURCES_DIR"_s, QStringLiteral(VORLET_BINARY_DIR "/bin/resources"));
        return env;
    }

    // Starts the application and reads its log until `marker` (or the time is up).
    bool startUntil(QProcess &app, const QByteArray &marker, QByteArray &log)
    {
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), {});
        if (!app.waitForStarted())
            return false;
        const QDeadlineTimer ready(90'000);
        while (!ready.hasExpired() && !(log += app.readAll()).contains(marker) && app.state() == QProcess::Running)
            app.waitForReadyRead(200);
        return log.contains(marker);
    }

    // A folder of many files, and the state a publish under way left when the application
    // ended (its folder named among the publishes under way).
    static VorletPublishedFolder prepareCutPublish(const QString &home)
    {
        if (!QDir().mkpath(home + u"/run"_s))
            qFatal("no runtime folder");
        QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!OfflineRepo::prepare(home + u"/.local/share/Vorlet/Vorlet/ipfs"_s))
            qFatal("no node repository");
        const QString content = home + u"/Pictures/holiday"_s;
        for (int folder = 0; folder < 80; ++folder) {
            QDir().mkpath(content + u"/day-"_s + QString::number(folder));
            for (int file = 0; file < 250; ++file) {
                QFile picture(content + u"/day-%1/%2.txt"_s.arg(folder).arg(file));
                if (picture.open(QIODevice::WriteOnly))
                    picture.write(QByteArray::number(folder * 1000 + file));
            }
        }
        const VorletPublishedFolder folder{QUuid::createUuid(), QUrl::fromLocalFile(content),
                                           QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
        const PublishedFolderFiles files(home + u"/Documents/Vorlet"_s);
        if (!files.saveHistory({folder}))
            qFatal("no history");
        const Vorlet::Result<FolderBookmark> bookmark = FolderBookmark::make(content);
        if (!bookmark)
            qFatal("no bookmark");
        QDir().mkpath(home + u"/.config/Vorlet"_s);
        QSettings settings(home + u"/.config/Vorlet/Vorlet.json"_s, Vorlet::jsonSettingsFormat());
        settings.setValue(QString::fromLatin1(VorletPublishedServiceStore::bookmarkPrefix) + folder.keyName(),
                          QString::fromUtf8(bookmark->toData()));
        settings.setValue(QString::fromLatin1(VorletPublishedServiceStore::publishingListKey),
                          QStringList{folder.keyName()});
        return folder;
    }

    QStringList publishingList() const
    {
        QSettings settings(m_home->path() + u"/.config/Vorlet/Vorlet.json"_s, Vorlet::jsonSettingsFormat());
        return settings.value(QString::fromLatin1(VorletPublishedServiceStore::publishingListKey)).toStringList();
    }

    // The next start publishes the folder again, to the end, and then nothing is left to do.
    void publishedAtTheNextStart(const VorletPublishedFolder &folder)
    {
        const PublishedFolderFiles files(m_home->path() + u"/Documents/Vorlet"_s);
        QByteArray log;
        QProcess next;
        QVERIFY2(startUntil(next, "Folder published -> ", log), log.right(3000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(files.loadHistory() && files.loadHistory()->constFirst().isPublished(), 10'000);
        QVERIFY(files.lastPublishedCID(folder.keyName()));
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(10'000));
        QCOMPARE(next.exitCode(), 0);
        QVERIFY(publishingList().isEmpty());
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void aCutPublishIsDoneAgain_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        // The quit ends the node while the publish waits on it: the publish stays one to do again,
        // and the status says work was cut.
        QTest::newRow("quit-on-sigterm") << int(SIGTERM);
    }
    void aCutPublishIsDoneAgain()
    {
        QFETCH(int, signal);
        const QString home = m_home->path();
        const VorletPublishedFolder folder = prepareCutPublish(home);
        const PublishedFolderFiles files(home + u"/Documents/Vorlet"_s);

        // The first start takes the publish up again; it is cut off in the middle of it.
        QByteArray log;
        QProcess first;
        QVERIFY2(startUntil(first, "Publishing again a folder", log), log.right(3000).constData());
        const QList<qint64> node = ProcessTable::childrenOf(first.processId());
        ::kill(pid_t(first.processId()), signal);
        QVERIFY(first.waitForFinished(20'000 + sanitizerProcessMarginMs));
        if (signal == SIGTERM) {
            log += first.readAll();
            QVERIFY2(first.exitStatus() == QProcess::NormalExit, log.right(3000).constData());
            QCOMPARE(first.exitCode(), 128 + SIGTERM);
        }
        for (const qint64 pid : node)
            QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isRunning(pid), 10'000);
        QVERIFY2(!files.loadHistory()->constFirst().isPublished(), "the publish was done before the kill");
        publishedAtTheNextStart(folder);
    }

    // The quit of the application's own (its menu's Quit, which in this edition asks nothing
    // about folders) while the folder is published: the failure the quit brings does not clear
    // the record, so the next start publishes the folder again.
    void aPublishCutByTheQuitIsDoneAgain()
    {
        const QString home = m_home->path();
        const VorletPublishedFolder folder = prepareCutPublish(home);
        const PublishedFolderFiles files(home + u"/Documents/Vorlet"_s);
        // The edition follows the name the program is started under.
        const QString tindrel = home + u"/bin/Tindrel"_s;
        QVERIFY(QDir().mkpath(home + u"/bin"_s));
        QVERIFY(QFile::link(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), tindrel));

        // How long the node takes to come up here, so that the quit comes once the publish runs.
        QElapsedTimer clock;
        clock.start();
        QByteArray log;
        {
            QProcess probe;
            probe.setProcessEnvironment(environment());
            probe.setProcessChannelMode(QProcess::MergedChannels);
            probe.start(tindrel, {u"--quit-after"_s, u"600000"_s});
            QVERIFY(probe.waitForStarted());
            const QDeadlineTimer ready(90'000);
            while (!ready.hasExpired() && !(log += probe.readAll()).contains("Publishing again a folder"))
                probe.waitForReadyRead(50);
            QVERIFY2(log.contains("Publishing again a folder"), log.right(3000).constData());
            const QList<qint64> node = ProcessTable::childrenOf(probe.processId());
            ::kill(pid_t(probe.processId()), SIGKILL);
            QVERIFY(probe.waitForFinished(10'000));
            for (const qint64 pid : node)
                QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isRunning(pid), 10'000);
        }
        const qint64 resumedAfter = clock.elapsed();
        QCOMPARE(publishingList(), QStringList{folder.keyName()});

        bool cut = false;
        // A quit before the publish has begun leaves it on record untouched: the next attempt
        // quits a little later. A publish that still ended (before the quit, or while the quit
        // stopped the node: a busy machine makes a start's length vary more than the publish
        // takes) cleared its record as it should; it is put back and the next attempt quits sooner.
        qint64 quitAt = std::max<qint64>(500, resumedAfter - 500);
        for (int attempt = 0; attempt < 8 && !cut; ++attempt) {
            log.clear();
            QProcess app;
            app.setProcessEnvironment(environment());
            app.setProcessChannelMode(QProcess::MergedChannels);
            app.start(tindrel, {u"--quit-after"_s, QString::number(quitAt)});
            QVERIFY(app.waitForStarted());
            QVERIFY(app.waitForFinished(120'000));
            log += app.readAll();
            QVERIFY2(app.exitStatus() == QProcess::NormalExit, log.right(3000).constData());
            const bool begun = log.contains("Publishing again a folder");
            const bool ended = log.contains("Folder published -> ");
            qInfo("attempt %d, quit after %lld ms: the publish %s", attempt, quitAt,
                  ended ? "ended first" : begun ? "was cut" : "had not begun");
            if (ended) {
                QVERIFY2(publishingList().isEmpty(), "a publish that ended is still on record");
                QVERIFY(files.saveHistory({folder}));
                QSettings settings(home + u"/.config/Vorlet/Vorlet.json"_s, Vorlet::jsonSettingsFormat());
                settings.setValue(QString::fromLatin1(VorletPublishedServiceStore::publishingListKey),
                                  QStringList{folder.keyName()});
                quitAt = std::max<qint64>(500, quitAt - 1500);
                continue;
            }
            cut = begun;
            quitAt += 600;
        }
        QVERIFY2(cut, log.right(3000).constData());
        QVERIFY2(!files.loadHistory()->constFirst().isPublished(), log.right(3000).constData());
        QVERIFY2(publishingList() == QStringList{folder.keyName()}, log.right(3000).constData());
        publishedAtTheNextStart(folder);
    }
};

QTEST_GUILESS_MAIN(TestFolderPublishCut)
#include "tst_folderpublishcut.moc"
