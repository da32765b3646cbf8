/*
 * Checks how command lines for the node's executable are built and what running one returns. The
 * builder tests compare argument lists without starting a process. The others run the fake
 * executable of FakeNode, steer it with FAKE_IPFS_ environment variables, which the child process
 * inherits, and read back the commands it was given. One FakeNode serves the whole run and is
 * reset before each test.
 */
#include "fakenode.h"

#include <ipfs/ipfscommand.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Ipfs::IPFSCommand;

class TestIPFSCommand final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_node.emplace(); }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // The tests do not unset the variables they set for the fake, so each relies on this reset
        // for its starting state.
        m_node->reset();
    }

    // Both names for 64-bit ARM lead to the same executable. The match is exact: another case, an
    // unknown machine or an empty name gives no executable, shown as an empty string in the table.
    void executableByMachine_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("name");
        QTest::newRow("x86_64") << u"x86_64"_s << u"ipfs-amd64-0.15.bin"_s;
        QTest::newRow("arm64") << u"arm64"_s << u"ipfs-arm64-0.15.bin"_s;
        QTest::newRow("linux-aarch64") << u"aarch64"_s << u"ipfs-arm64-0.15.bin"_s;
        QTest::newRow("i686-unsupported") << u"i686"_s << QString();
        QTest::newRow("case-differs") << u"X86_64"_s << QString();
        QTest::newRow("unreadable") << QString() << QString();
    }
    void executableByMachine()
    {
        QFETCH(QString, machine);
        QFETCH(QString, name);
        QCOMPARE(IPFSCommand::executableName(machine).value_or(QString()), name);
    }

    // The path the commands run must be the fake's; the tests below that start processes depend on
    // it.
    void executableIsFoundAmongTheResources()
    {
        QCOMPARE(IPFSCommand::executablePath().value(), m_node->executable());
    }

    // The command column holds what the builder made, the arguments column what is expected. A
    // path with a blank stays one entry without quotes, since no shell splits it, and --format is
    // added only for a format that is not empty.
    void builders_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("import-no-format") << IPFSCommand::importKey(u"site"_s, u"/tmp/a b.key"_s, {}).arguments
                                          << QStringList{u"key"_s, u"import"_s, u"site"_s, u"/tmp/a b.key"_s};
        QTest::newRow("import-pem") << IPFSCommand::importKey(u"site"_s, u"/tmp/k.pem"_s, u"pem-pkcs8-cleartext"_s).arguments
                                    << QStringList{u"key"_s, u"import"_s, u"site"_s, u"/tmp/k.pem"_s,
                                                   u"--format=pem-pkcs8-cleartext"_s};
        QTest::newRow("export-no-format") << IPFSCommand::exportKey(u"site"_s, u"/tmp/k"_s, {}).arguments
                                          << QStringList{u"key"_s, u"export"_s, u"site"_s, u"-o"_s, u"/tmp/k"_s};
        QTest::newRow("export-pem") << IPFSCommand::exportKey(u"site"_s, u"/tmp/k.pem"_s, u"pem-pkcs8-cleartext"_s).arguments
                                    << QStringList{u"key"_s, u"export"_s, u"site"_s, u"-o"_s, u"/tmp/k.pem"_s,
                                                   u"--format=pem-pkcs8-cleartext"_s};
        // The API and the gateway listen on the loopback address alone, while the swarm port below
        // is opened on all addresses, over TCP and QUIC.
        QTest::newRow("api-port") << IPFSCommand::updateAPIPort(5981).arguments
                                  << QStringList{u"config"_s, u"Addresses.API"_s, u"/ip4/127.0.0.1/tcp/5981"_s};
        QTest::newRow("gateway-port") << IPFSCommand::updateGatewayPort(18191).arguments
                                      << QStringList{u"config"_s, u"Addresses.Gateway"_s, u"/ip4/127.0.0.1/tcp/18191"_s};
        // The value is a list, so it is passed as JSON with --json at the end; the two single
        // addresses above go as plain text.
        QTest::newRow("swarm-port")
            << IPFSCommand::updateSwarmPort(4001).arguments
            << QStringList{u"config"_s, u"Addresses.Swarm"_s,
                           uR"(["/ip4/0.0.0.0/tcp/4001", "/ip6/::/tcp/4001", "/ip4/0.0.0.0/udp/4001/quic", "/ip6/::/udp/4001/quic"])"_s,
                           u"--json"_s};
    }
    void builders()
    {
        QFETCH(QStringList, command);
        QFETCH(QStringList, arguments);
        QCOMPARE(command, arguments);
    }

    // The port stands four times in the list, so one more digit adds four characters: 100 for
    // 4001, 104 for 18181.
    void swarmListLength_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("length");
        QTest::newRow("4001") << 4001 << 100;
        QTest::newRow("4011") << 4011 << 100;
        QTest::newRow("five-digits") << 18181 << 104;
    }
    void swarmListLength()
    {
        QFETCH(int, port);
        QFETCH(int, length);
        // Entry 2 is the address list, after config and the name of the setting.
        QCOMPARE(IPFSCommand::updateSwarmPort(quint16(port)).arguments.at(2).size(), length);
    }

    // A user's own IPFS_PATH must not lead the commands to another repository: the child has to
    // report the application's path although the parent's environment names a different one.
    void inheritedRepositoryIsReplaced()
    {
        qputenv("IPFS_PATH", "/somewhere/else");
        const auto result = IPFSCommand({u"print-repo"_s}).run();
        QVERIFY(result);
        QCOMPARE(QString::fromUtf8(result->out), IPFSCommand::repoPath());
        QVERIFY(QFileInfo(IPFSCommand::repoPath()).isDir());
    }

    // A shell would split this path at the blanks and run the part in $( ). Arriving unchanged, it
    // shows that arguments go straight to the process.
    void argumentsArriveOneByOneWithoutShell()
    {
        const QString path = u"/tmp/a folder/$(touch x); 'q'"_s;
        QVERIFY(IPFSCommand({u"add"_s, path}).run());
        QCOMPARE(m_node->commands(), QStringList{u"add "_s + path});
    }

    // Both streams carry far more than a pipe usually holds. If run() waited for the exit before
    // reading, or emptied one stream before the other, the child would block on a full pipe and
    // never end.
    void outputBeyondThePipeBufferIsKept()
    {
        const auto result = IPFSCommand({u"big-output"_s}).run();
        QVERIFY(result);
        QCOMPARE(result->out.size(), 1000000);
        QCOMPARE(result->err.size(), 300000);
    }

    // A status other than 0 is part of the result, not an error of run(); it is left to the caller
    // to judge.
    void statusAndStreamsAreReturned_data()
    {
        QTest::addColumn<QByteArray>("stdoutText");
        QTest::addColumn<QByteArray>("stderrText");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing-written") << QByteArray() << QByteArray() << 0;
        // The variable holds a backslash and an n, which the fake writes as a line end; the
        // expected value is converted the same way below.
        QTest::newRow("both-streams") << "out\\n"_ba << "err"_ba << 0;
        QTest::newRow("non-zero-is-data") << QByteArray() << "Error: no such key"_ba << 3;
    }
    void statusAndStreamsAreReturned()
    {
        QFETCH(QByteArray, stdoutText);
        QFETCH(QByteArray, stderrText);
        QFETCH(int, status);
        qputenv("FAKE_IPFS_STDOUT", stdoutText);
        qputenv("FAKE_IPFS_STDERR", stderrText);
        qputenv("FAKE_IPFS_STATUS", QByteArray::number(status));
        const auto result = IPFSCommand({u"key"_s, u"list"_s}).run();
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QCOMPARE(result->out, QByteArray(stdoutText).replace("\\n", "\n"));
        QCOMPARE(result->err, stderrText);
    }

    // The child would sleep for 30 s. Returning within 5 s with a limit of 300 ms shows that run()
    // does not wait for it to finish by itself.
    void timeoutEndsTheChild()
    {
        qputenv("FAKE_IPFS_SLEEP", "30");
        QElapsedTimer timer;
        timer.start();
        const auto result = IPFSCommand({u"shutdown"_s}).run(std::chrono::milliseconds(300));
        QVERIFY(!result);
        QCOMPARE(result.error().code, Vorlet::ErrorCode::Timeout);
        QVERIFY(timer.elapsed() < 5000);
    }

    void missingExecutableFailsToStart()
    {
        m_node->setStartable(false);
        const auto result = IPFSCommand({u"key"_s, u"list"_s}).run();
        // Put back before the checks, because a failing QVERIFY leaves the function at once and
        // would skip it.
        m_node->setStartable(true);
        QVERIFY(!result);
        QCOMPARE(result.error().code, Vorlet::ErrorCode::NotFound);
        QVERIFY(m_node->commands().isEmpty());
    }

    // Valid UTF-8 is returned as it is, line end included; other bytes are replaced by their
    // number. The second row counts its zero byte too and gives 3 bytes. Empty input is valid text
    // and gives an empty string, not a count.
    void textOrByteCount_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf8") << "k51\xc3\xa9\n"_ba << u"k51\u00e9\n"_s;
        QTest::newRow("not-utf8") << "\xff\xfe\x00"_ba << u"3 bytes"_s;
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void textOrByteCount()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Vorlet::Ipfs::textOrByteCount(bytes), text);
    }

private:
    std::optional<FakeNode> m_node;
};

QTEST_GUILESS_MAIN(TestIPFSCommand)
#include "tst_ipfscommand.moc"
