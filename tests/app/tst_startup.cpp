#include "offlinerepo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The application as a user starts it: it brings its bundled node up, and quitting shuts the
// node down before the process ends.
class TestStartup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsTheNodeAndStopsItOnQuit()
    {
        QTemporaryDir home;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
        env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u".cache"_s));
        // A runtime folder of its own, so a Vorlet the user runs meanwhile is not handed the start.
        QDir().mkpath(home.filePath(u"run"_s));
        QFile::setPermissions(home.filePath(u"run"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"run"_s));
        QVERIFY(OfflineRepo::prepare(home.filePath(u".local/share/Vorlet/Vorlet/ipfs"_s)));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"IPFSDaemon.debug=true"_s);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"));
        QVERIFY2(app.waitForStarted(10'000), qPrintable(app.errorString()));
        // Quit once the node is up, as a user would from the desktop's session (SIGTERM).
        QByteArray log;
        const QDeadlineTimer ready(60'000);
        while (!log.contains("Daemon is ready") && app.state() == QProcess::Running && !ready.hasExpired()) {
            app.waitForReadyRead(200);
            log += app.readAll();
        }
        QVERIFY2(log.contains("Daemon is ready"), log.constData());
        app.terminate();
        QVERIFY2(app.waitForFinished(60'000), "the application did not quit");
        log += app.readAll();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log.contains("Daemon shut down"), log.constData());
        // The repository lies in the application's data folder, outside the library.
        QVERIFY(QDir(home.filePath(u".local/share/Vorlet/Vorlet/ipfs"_s)).exists(u"config"_s));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
