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

// A published folder's publish cut off by a kill of the application or by a quit on a signal,
// with the real node and a folder of many files: the next start publishes it again, and it ends
// published.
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
        QVERIFY(QDir().mkpath(home + u"/run"_s));
        QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(OfflineRepo::prepare(home + u"/.local/share/Vorlet/Vorlet/ipfs"_s));
        // A folder of many files, and the state a publish under way left when the application
        // was killed (its folder named among the publishes under way).
        const QString content = home + u"/Pictures/holiday"_s;
        for (int folder = 0; folder < 80; ++folder) {
            QVERIFY(QDir().mkpath(content + u"/day-"_s + QString::number(folder)));
            for (int file = 0; file < 250; ++file) {
                QFile picture(content + u"/day-%1/%2.txt"_s.arg(folder).arg(file));
                QVERIFY(picture.open(QIODevice::WriteOnly));
                picture.write(QByteArray::number(folder * 1000 + file));
            }
        }
        const VorletPublishedFolder folder{QUuid::createUuid(), QUrl::fromLocalFile(content),
                                           QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
        const PublishedFolderFiles files(home + u"/Documents/Vorlet"_s);
        QVERIFY(files.saveHistory({folder}));
        const Vorlet::Result<FolderBookmark> bookmark = FolderBookmark::make(content);
        QVERIFY(bookmark);
        {
            QDir().mkpath(home + u"/.config/Vorlet"_s);
            QSettings settings(home + u"/.config/Vorlet/Vorlet.json"_s, Vorlet::jsonSettingsFormat());
            settings.setValue(QString::fromLatin1(VorletPublishedServiceStore::bookmarkPrefix) + folder.keyName(),
                              QString::fromUtf8(bookmark->toData()));
            settings.setValue(QString::fromLatin1(VorletPublishedServiceStore::publishingListKey),
                              QStringList{folder.keyName()});
        }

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

        // The next start publishes it again, to the end.
        log.clear();
        QProcess second;
        QVERIFY2(startUntil(second, "Folder published -> ", log), log.right(3000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(files.loadHistory() && files.loadHistory()->constFirst().isPublished(), 10'000);
        QVERIFY(files.lastPublishedCID(folder.keyName()));
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10'000));
        QCOMPARE(second.exitCode(), 0);
        QSettings settings(home + u"/.config/Vorlet/Vorlet.json"_s, Vorlet::jsonSettingsFormat());
        QVERIFY(!settings.contains(QString::fromLatin1(VorletPublishedServiceStore::publishingListKey)));
    }
};

QTEST_GUILESS_MAIN(TestFolderPublishCut)
#include "tst_folderpublishcut.moc"
