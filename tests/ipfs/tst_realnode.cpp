// Node control against the real bundled node program, in a temporary HOME.

#include "offlinerepo.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfspublished.h>
#include <ipfs/ipfsstate.h>
#include <ipfs/replyfields.h>

#include <platform/jsonsettings.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Ipfs;

// Launches one real node in initTestCase and lets the test functions drive it through a shared
// IPFSDaemon and the IPFSState built on it, until cleanupTestCase shuts it down. The tests check
// the ports taken, what the node reports, the identifiers of added content, key handling, and a
// publish, resolve and pin round. As they share one node and its repository, the key tests use
// separate names, site-a and site-b.
static void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class TestRealNode final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // HOME has to be set before the first call that asks for the program or the repository
        // path.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        Vorlet::installSettingsFormat();
        QVERIFY2(IPFSCommand::executablePath() && QFileInfo(*IPFSCommand::executablePath()).isExecutable(),
                 "the node program is built");
        // A program already on the first free swarm port: the set-up takes the next one.
        m_heldSwarmPort = IPFSDaemon::scoutPort(4001, 4010).value();
        // The listener is a member, so the port stays taken for the whole run.
        QVERIFY(m_heldPort.listen(QHostAddress::AnyIPv4, m_heldSwarmPort));

        QVERIFY(OfflineRepo::prepare(IPFSCommand::repoPath()));
        m_daemon.emplace();
        m_state.emplace(*m_daemon);
        QCoro::waitFor(m_state->start());
        // The end of start() is not taken as readiness: the tests begin once the state is online
        // and no operation is still under way.
        QTRY_VERIFY_WITH_TIMEOUT(m_state->online() && !m_state->isOperating(), 30000);
    }
    void cleanupTestCase()
    {
        // This runs even when initTestCase failed, possibly before the daemon was created.
        if (m_daemon) {
            QCoro::waitFor(m_daemon->shutdown());
            // Asks for the status afresh, so that the check below doesn't depend on when the state
            // would notice the shutdown.
            QCoro::waitFor(m_state->updateOnlineStatus());
            QVERIFY(!m_state->online());
        }
    }
    // Qt drops these patterns after each test function, so they are set again before every one.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void setUpOnFreePorts()
    {
        // With 4001 held, for example, 4002 or higher passes. An empty optional compares less than
        // any number, so having no port fails too.
        QVERIFY(m_daemon->swarmPort() > m_heldSwarmPort);
        QCOMPARE(m_state->swarmPort(), *m_daemon->swarmPort());
        QCOMPARE(m_state->apiPort(), *m_daemon->apiPort());
        QVERIFY(QFile::exists(QDir(IPFSCommand::repoPath()).filePath(u"config"_s)));
    }

    void readsTheNode()
    {
        const auto id = QCoro::waitFor(m_daemon->runAPICommand(u"id"_s, {}, 30));
        QVERIFY2(id, qPrintable(id ? QString() : id.error().detail));
        QVERIFY(m_state->serverInfo());
        QVERIFY(!m_state->serverInfo()->ipfsPeerID.isEmpty());
        QVERIFY(m_state->serverInfo()->ipfsVersion.startsWith(u"0.15"_s));
        QCOMPARE(m_state->serverInfo()->ipfsPeerCount, 0);
        // An unknown size counts as 0 and fails like an empty repository.
        QVERIFY(m_state->repoSize().value_or(0) > 0);
        QCoro::waitFor(m_state->sampleTraffic());
        // Exactly one entry: the call above added it, and none was there before.
        QCOMPARE(m_state->bandwidths().size(), 1);
    }

    void addReturnsTheNodesIdentifiers()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"hello.txt"_s), "hello world\n");
        writeFile(dir.filePath(u"site/index.html"_s), "hello\n");
        writeFile(dir.filePath(u"site/a/article.json"_s), "{}\n");
        // The identifier follows from the bytes, final newline included, so it can be compared
        // with a constant.
        QCOMPARE(IPFSDaemon::getFileCIDv0(dir.filePath(u"hello.txt"_s)).value(),
                 u"QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o"_s);
        QCOMPARE(QCoro::waitFor(m_daemon->addDirectory(dir.filePath(u"site"_s))).value(),
                 u"bafybeifqyu2jxp65ziqs6jwz2gvsdoy6ffypag4z3c2tlssofecla6belm"_s);
        QVERIFY(!IPFSDaemon::getFileCIDv0(dir.filePath(u"missing.txt"_s)));
    }

    void keys()
    {
        const auto id = QCoro::waitFor(m_daemon->generateKey(u"site-a"_s));
        QVERIFY(id.value().startsWith(u"k51"_s));
        QVERIFY(!QCoro::waitFor(m_daemon->generateKey(u"site-a"_s))); // the name is taken
        QVERIFY(QCoro::waitFor(m_daemon->checkKeyExists(u"site-a"_s)).value());
        QVERIFY(QCoro::waitFor(m_daemon->checkKeyExists(u"self"_s)).value());
        // "site" is only the start of an existing name and "Site-A" differs only in case: a name
        // must match whole and exactly.
        QVERIFY(!QCoro::waitFor(m_daemon->checkKeyExists(u"site"_s)).value());
        QVERIFY(!QCoro::waitFor(m_daemon->checkKeyExists(u"Site-A"_s)).value());
        QCoro::waitFor(m_daemon->removeKey(u"site-a"_s));
        QVERIFY(!QCoro::waitFor(m_daemon->checkKeyExists(u"site-a"_s)).value());
        // Must be registered before the call that logs it; the test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to remove IPFS keypair: process returned .*"_s));
        QCoro::waitFor(m_daemon->removeKey(u"site-a"_s)); // gone already: logged, no failure
    }

    void publishResolvePinUnpin()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"site/index.html"_s), "published\n");
        const QString cid = QCoro::waitFor(m_daemon->addDirectory(dir.filePath(u"site"_s))).value();
        const QString name = QCoro::waitFor(m_daemon->generateKey(u"site-b"_s)).value();
        // allow-offline lets the node publish without peers, and it has none here. The lifetime of
        // 7200h is 300 days.
        const QueryArguments publish{{u"arg"_s, u"/ipfs/"_s + cid}, {u"key"_s, u"site-b"_s},
                                     {u"allow-offline"_s, u"true"_s}, {u"lifetime"_s, u"7200h"_s}};
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(u"name/publish"_s, publish, 60));
        QVERIFY2(body, qPrintable(body ? QString() : body.error().detail));
        // Empty if either the parsing or the conversion fails.
        const auto published = Vorlet::Ipfs::ReplyFields::parseObject(body.value(), "IPFSPublished")
                                   .and_then(ipfsPublishedFromJson);
        QCOMPARE(published->name, name);
        QCOMPARE(published->value, u"/ipfs/"_s + cid);
        // The path was published as "/ipfs/" plus the identifier; resolve gives back the
        // identifier alone.
        QCOMPARE(QCoro::waitFor(m_daemon->resolve(name)).value(), cid);
        QVERIFY(QCoro::waitFor(m_daemon->pin(cid)));
        QVERIFY(QCoro::waitFor(m_daemon->unpin(cid)));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to resolve IPNS or DNSLink .*"_s));
        QVERIFY(!QCoro::waitFor(m_daemon->resolve(u"k51qzi5uqu5dnotpublishedanywhere"_s)));
    }

private:
    QTemporaryDir m_home;
    QTcpServer m_heldPort;
    quint16 m_heldSwarmPort = 0;
    // Optional, so that both are built only after initTestCase has set the environment. The state
    // refers to the daemon and is declared after it, so it is destroyed first.
    std::optional<IPFSDaemon> m_daemon;
    std::optional<IPFSState> m_state;
};

QTEST_GUILESS_MAIN(TestRealNode)
#include "tst_realnode.moc"
