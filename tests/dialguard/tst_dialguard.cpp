// The guard that test runs load into every process: a connection or datagram to an address off
// this machine is refused and named in the run's log; loopback, this machine's own interfaces
// and the ranges a test names for its network namespaces pass. Off-machine addresses here are
// of ranges the public network never routes (documentation, benchmarks), and nothing is ever
// sent to them: the guard refuses before the kernel sees the connection, and a UDP connect
// sends nothing.

#ifdef VORLET_OWN_NODE
#include "ipfsnode/nodefixture.h"
#endif

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDialGuard : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTcpServer m_server;

    QString logPath() const { return m_dir.filePath(u"dials.log"_s); }
    QByteArray log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(QStringLiteral(VORLET_DIAL_GUARD)));
        // Dual stack: reached over IPv4, IPv6 and this machine's other addresses alike.
        QVERIFY(m_server.listen(QHostAddress::Any));
        // What this process starts is guarded and logs here, whether or not the run guards it.
        qputenv("LD_PRELOAD", VORLET_DIAL_GUARD);
        qputenv("VORLET_DIAL_LOG", logPath().toUtf8());
    }

    void init() { QFile::remove(logPath()); }

    void dials_data()
    {
        QTest::addColumn<QString>("target"); // /dev/tcp/HOST/PORT or /dev/udp/HOST/PORT, as bash opens them
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<QByteArray>("logged");
        const QString port = QString::number(m_server.serverPort());
        QTest::newRow("tcp-off-machine") << u"/dev/tcp/192.0.2.1/9"_s << QString() << false
                                         << "connect to 192.0.2.1:9 refused"_ba;
        QTest::newRow("tcp6-off-machine") << u"/dev/tcp/2001:db8::1/9"_s << QString() << false
                                          << "connect to [2001:db8::1]:9 refused"_ba;
        QTest::newRow("udp-off-machine") << u"/dev/udp/192.0.2.1/53"_s << QString() << false
                                         << "connect to 192.0.2.1:53 refused"_ba;
        QTest::newRow("udp-in-an-allowed-range") << u"/dev/udp/192.0.2.1/53"_s << u"10.0.0.0/8, 192.0.2.0/24"_s
                                                 << true << QByteArray();
        QTest::newRow("outside-the-allowed-ranges") << u"/dev/udp/192.0.2.1/53"_s << u"192.0.2.0/32,2001:db8::/32"_s
                                                    << false << "192.0.2.1:53"_ba;
        QTest::newRow("loopback") << u"/dev/tcp/127.0.0.1/"_s + port << QString() << true << QByteArray();
        QTest::newRow("loopback-elsewhere-in-127") << u"/dev/tcp/127.1.2.3/"_s + port << QString() << true << QByteArray();
        QTest::newRow("mapped-loopback") << u"/dev/tcp/::ffff:127.0.0.1/"_s + port << QString() << true << QByteArray();
        QTest::newRow("ipv6-loopback") << u"/dev/tcp/::1/"_s + port << QString() << true << QByteArray();
        QString own;
        for (const QHostAddress &address : QNetworkInterface::allAddresses())
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol && own.isEmpty())
                own = address.toString();
        if (!own.isEmpty())
            QTest::newRow("own-interface") << u"/dev/tcp/"_s + own + u'/' + port << QString() << true << QByteArray();
    }
    void dials()
    {
        QFETCH(QString, target);
        QFETCH(QString, allowed);
        QFETCH(bool, reached);
        QFETCH(QByteArray, logged);
        QProcess bash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VORLET_DIAL_ALLOW"_s, allowed);
        bash.setProcessEnvironment(env);
        bash.start(u"bash"_s, {u"-c"_s, u"exec 3<>"_s + target});
        QVERIFY(bash.waitForFinished(10000));
        const QByteArray err = bash.readAllStandardError();
        QCOMPARE(bash.exitCode() == 0, reached);
        if (!reached)
            QVERIFY2(err.contains("Network is unreachable"), err.constData());
        if (logged.isEmpty()) {
            QCOMPARE(log(), QByteArray());
        } else {
            QVERIFY2(log().contains("bash (pid ") && log().contains("started by tst_dialguard_dialguard"), log().constData());
            QVERIFY2(log().contains(logged), log().constData());
            QCOMPARE(log().count('\n'), 1);
        }
    }

#ifdef VORLET_OWN_NODE
    // The node program is held to it too: a peer off this machine is never dialled. (The
    // node itself leaves out documentation addresses; this one is of the range kept for
    // benchmarks, 198.18.0.0/15, which the public network does not route either.)
    void nodeDialsAreCaught()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QFile maps(u"/proc/%1/maps"_s.arg(node.daemonProcess()->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(maps.readAll().contains("libvorlet_dialguard"));
        const auto connected = node.run({u"swarm"_s, u"connect"_s,
                                         u"/ip4/198.18.0.7/tcp/4001/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq"_s});
        QCOMPARE(connected.exitCode, 1);
        QVERIFY2(log().contains("ipfs-"), log().constData());
        QVERIFY2(log().contains("connect to 198.18.0.7:4001 refused"), log().constData());
    }
#endif
};

QTEST_GUILESS_MAIN(TestDialGuard)
#include "tst_dialguard.moc"
