/*
 * Plays two machines with two temporary homes. This process takes the exporting one: it makes a
 * node repository there, generates a key for each site and exports the bundles. The built binary
 * then runs in the other home as a separate process, and is followed through its merged output,
 * its child processes and the records it writes. The test's steps build on each other: the node is
 * up before the bundles are handed over, and both imports and their rendering are over before the
 * signal is sent.
 */
#include "apphome.h"
#include "processtable.h"
#include "offlinerepo.h"
#include "store/repocommandline.h"

#include <ipfs/ipfscommand.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <platform/jsonsettings.h>
#include <store/backup/backupnode.h>
#include <store/backup/sitebackup.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace Vorlet;

// The application as the desktop runs it: a later launch hands site bundles to the running
// one, which imports them, and SIGTERM ends it through the shutdown that stops its node.
class TestDesktopLaunch final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exportHome; // the machine the bundles come from
    QTemporaryDir m_appHome;    // the user running the application
    QString m_bundles;

    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment env = appHomeEnvironment(m_appHome.path());
        return env;
    }

    Store::NodeCommandLine exportNode() const { return repoCommandLine(m_exportHome.path() + u"/repo"_s); }

    // A site made and backed up on the exporting machine, as "<name>.site" or "<name>.vorlet".
    QPair<QUuid, QString> makeBundle(const QString &name, bool siteExtension)
    {
        const QUuid id = QUuid::createUuid();
        // The key is generated under the site's encoded id, in the same repository the export
        // works on below. What the command prints, less its newline, goes into the site's record.
        const Result<Ipfs::IPFSCommandResult> made = exportNode()({u"key"_s, u"gen"_s, Model::JSONCoder::encodeUuid(id)});
        // QVERIFY returns without a value and so cannot be used in a function that gives a result;
        // a failed setup step ends the test program instead.
        if (!made || made->status != 0)
            qFatal("key gen failed");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Model::MyVorletModel site(Model::newMyVorletRecord(id, name, u"About"_s, QString::fromUtf8(made->out).trimmed(),
                                                           now, now, std::nullopt, u"Plain"_s));
        QDir().mkpath(site.publicBasePath());
        QFile index(site.publicIndexPath());
        index.open(QIODevice::WriteOnly);
        index.write("<html>" + name.toUtf8() + "</html>");
        index.close();
        const Result<QString> bundle = Store::SiteBackup::exportBackup(site, m_bundles, true, siteExtension,
                                                                       Store::BackupNode(exportNode()));
        if (!bundle)
            qFatal("export failed: %s", qPrintable(bundle.error().message));
        // The id goes back with the path because the test looks for the imported record under that
        // id.
        return {id, *bundle};
    }


private Q_SLOTS:
    void initTestCase()
    {
        // Qt works out the home and the standard folders from these variables, so they are set
        // before a site or a setting is touched. The launched application gets its own environment
        // from appEnvironment.
        qputenv("HOME", m_exportHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_exportHome.path() + u"/.config"_s).toUtf8());
        qputenv("XDG_DATA_HOME", (m_exportHome.path() + u"/.local/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        installSettingsFormat();
        QVERIFY(exportNode()({u"init"_s}).value().status == 0);
        // With no bootstrap peers the exporting node has no public network to join. The --json
        // flag makes "[]" an empty list, not a string.
        QVERIFY(exportNode()({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).value().status == 0);
        m_bundles = m_exportHome.path() + u"/bundles"_s;
        QDir().mkpath(m_bundles);
        QDir().mkpath(m_appHome.path() + u"/run"_s);
        QVERIFY(OfflineRepo::prepare(m_appHome.path() + u"/.local/share/Vorlet/Vorlet/ipfs"_s));
        // A runtime folder has to belong to its user alone, mode 0700, as the XDG rules ask.
        QFile::setPermissions(m_appHome.path() + u"/run"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void bundlesOpenInTheRunningAppAndTermStopsTheNode()
    {
        // One bundle of each ending, so both go through the import.
        const auto [vorletId, vorletBundle] = makeBundle(u"Backed Up"_s, false);
        const auto [siteId, siteBundle] = makeBundle(u"Exported"_s, true);

        QProcess app;
        app.setProcessEnvironment(appEnvironment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), {});
        QVERIFY(app.waitForStarted());
        QByteArray log;
        // Each try adds the new output to the log before searching it, so a marker split between
        // two reads is still found.
        QTRY_VERIFY2_WITH_TIMEOUT((log += app.readAll()).contains("Daemon is ready"), log.right(3000).constData(),
                                  60'000);
        QList<qint64> node;
        // Noted while the application runs: once it has ended, its children can no longer be found
        // through its process id.
        QTRY_VERIFY_WITH_TIMEOUT(!(node = ProcessTable::childrenOf(app.processId())).isEmpty(), 10'000);

        // A second launch, as the file manager starts it, hands each bundle over and ends.
        const QString library = m_appHome.path() + u"/Documents/Vorlet/My/"_s;
        for (const QString &bundle : {vorletBundle, siteBundle}) {
            QProcess second;
            second.setProcessEnvironment(appEnvironment());
            // The bundle goes as a file URL, the form a desktop entry's %U may pass.
            second.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), {QUrl::fromLocalFile(bundle).toString()});
            // A launch that became an application of its own would keep running and fail this
            // wait.
            QVERIFY(second.waitForFinished(20'000));
            QCOMPARE(second.exitCode(), 0);
        }
        for (const QUuid &id : {vorletId, siteId}) {
            const QString record = library + Model::JSONCoder::encodeUuid(id) + u"/vorlet.json"_s;
            // The comma expression drains the output on each try, but the file's existence alone
            // decides.
            QTRY_VERIFY2_WITH_TIMEOUT((log += app.readAll(), QFile::exists(record)), log.right(3000).constData(),
                                      30'000);
        }
        QCOMPARE(ProcessTable::childrenOf(app.processId()).size() >= 1, true); // still one application, one node
        // The imported site's render is work a signal would cut: it ends before the signal.
        QTRY_VERIFY2_WITH_TIMEOUT((log += app.readAll()).contains("VorletUnfinishedWork: ended: rendering Exported")
                                      && log.count("VorletUnfinishedWork: started") == log.count("VorletUnfinishedWork: ended"),
                                  log.right(3000).constData(), 60'000);

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY2(app.waitForFinished(40'000), "the application did not end on SIGTERM");
        // The last lines, the node's shutdown among them, may still be unread when the process
        // ends.
        log += app.readAll();
        // Dying of the signal itself would count as CrashExit, so this shows that SIGTERM was
        // handled.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        if (app.exitCode() != 0)
            qWarning().noquote() << QString::fromUtf8(log.right(4000));
        // Zero is due because no work was under way at the signal; tst_folderpublishcut.cpp, which
        // cuts a publish, expects 128 + SIGTERM.
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log.contains("Daemon shut down"), log.constData());
        // The log line is the application's word; the process table confirms it for each child
        // noted at the start.
        for (const qint64 pid : node)
            QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::isRunning(pid), "the node outlived the application", 5000);
    }
};

QTEST_GUILESS_MAIN(TestDesktopLaunch)
#include "tst_desktoplaunch.moc"
