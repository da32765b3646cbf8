// Where an address named by other people's content may lead, decided without a lookup for
// every address form (no name here is ever looked up).
#include <platform/remotehost.h>

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::RemoteHost::Reach;
namespace RemoteHost = Vorlet::RemoteHost;

// Test columns keep their values by meta type, and mayLead_data() has columns of Reach.
Q_DECLARE_METATYPE(Reach)

class TestRemoteHost final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void literalReach_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("reach"); // -1: a name to look up
        // Takes the reach as an int, so that one column can hold both a Reach and the -1 for no
        // answer.
        const auto row = [](const char *name, const QString &host, int reach) { QTest::newRow(name) << host << reach; };
        row("loopback", u"127.0.0.1"_s, int(Reach::Loopback));
        row("loopback-other", u"127.45.1.9"_s, int(Reach::Loopback));
        // With two parts, the last one fills the remaining three bytes: 127.1 is 127.0.0.1.
        row("loopback-short", u"127.1"_s, int(Reach::Loopback));
        // The whole address as one number: 127 * 16777216 + 1 = 2130706433, again 127.0.0.1.
        row("loopback-decimal", u"2130706433"_s, int(Reach::Loopback));
        row("loopback-hex", u"0x7f000001"_s, int(Reach::Loopback));
        row("unspecified", u"0.0.0.0"_s, int(Reach::Loopback));
        // Host names ignore case, and a final dot only marks the name as complete, so this is
        // still localhost.
        row("localhost", u"LocalHost."_s, int(Reach::Loopback));
        row("below-localhost", u"api.localhost"_s, int(Reach::Loopback));
        row("ipv6-loopback", u"::1"_s, int(Reach::Loopback));
        row("ipv6-loopback-bracketed", u"[::1]"_s, int(Reach::Loopback));
        row("ipv6-unspecified", u"::"_s, int(Reach::Loopback));
        row("ipv4-mapped-loopback", u"::ffff:127.0.0.1"_s, int(Reach::Loopback));
        row("private-10", u"10.20.30.40"_s, int(Reach::Local));
        row("private-172", u"172.31.255.1"_s, int(Reach::Local));
        row("private-192", u"192.168.0.1"_s, int(Reach::Local));
        row("link-local", u"169.254.169.254"_s, int(Reach::Local));
        row("shared", u"100.100.0.1"_s, int(Reach::Local));
        row("multicast", u"224.0.0.251"_s, int(Reach::Local));
        row("broadcast", u"255.255.255.255"_s, int(Reach::Local));
        row("ipv6-link-local", u"fe80::1"_s, int(Reach::Local));
        row("ipv6-unique-local", u"fd12:3456::1"_s, int(Reach::Local));
        row("ipv4-mapped-private", u"::ffff:192.168.1.1"_s, int(Reach::Local));
        row("public", u"93.184.216.34"_s, int(Reach::Public));
        row("public-next-to-172", u"172.32.0.1"_s, int(Reach::Public));
        row("ipv6-public", u"2606:4700::1111"_s, int(Reach::Public));
        row("name", u"blog.example.org"_s, -1);
        // A digit in front does not make an address: 1a is no decimal, octal or hexadecimal
        // number.
        row("name-with-digits", u"1a.example"_s, -1);
        row("empty", QString(), -1);
    }
    void literalReach()
    {
        QFETCH(QString, host);
        QFETCH(int, reach);
        const std::optional<Reach> found = RemoteHost::literalReach(host);
        // No answer becomes -1, so a name wrongly taken for an address fails here just as a wrong
        // Reach does.
        QCOMPARE(found ? int(*found) : -1, reach);
    }

    // In these rows a target is allowed if it is Public or has the same reach as the origin. The
    // reaches are not steps of a ladder: Loopback may not lead to Local, nor Local to Loopback.
    void mayLead_data()
    {
        QTest::addColumn<Reach>("origin");
        QTest::addColumn<Reach>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public-to-public") << Reach::Public << Reach::Public << true;
        QTest::newRow("public-to-loopback") << Reach::Public << Reach::Loopback << false;
        QTest::newRow("public-to-local") << Reach::Public << Reach::Local << false;
        QTest::newRow("local-to-local") << Reach::Local << Reach::Local << true;
        QTest::newRow("local-to-loopback") << Reach::Local << Reach::Loopback << false;
        QTest::newRow("loopback-to-loopback") << Reach::Loopback << Reach::Loopback << true;
        QTest::newRow("loopback-to-local") << Reach::Loopback << Reach::Local << false;
        QTest::newRow("loopback-to-public") << Reach::Loopback << Reach::Public << true;
    }
    void mayLead()
    {
        QFETCH(Reach, origin);
        QFETCH(Reach, target);
        QFETCH(bool, allowed);
        QCOMPARE(RemoteHost::mayLead(origin, target), allowed);
    }

    // URLs as the fetchers pass them; an origin without a host counts as remote.
    void mayFetch_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("remote-feed-to-api") << u"https://93.184.216.34/feed"_s << u"http://127.0.0.1:8086/api/"_s << false;
        QTest::newRow("remote-feed-to-localhost") << u"https://93.184.216.34/feed"_s << u"http://localhost:5001/"_s << false;
        QTest::newRow("remote-feed-to-decimal") << u"https://93.184.216.34/"_s << u"http://2130706433:5001/"_s << false;
        // The mapped address in hexadecimal: 7f00 gives 127.0 and 1 gives 0.1, so this is
        // 127.0.0.1.
        QTest::newRow("remote-feed-to-ipv6") << u"https://93.184.216.34/"_s << u"http://[::ffff:7f00:1]/"_s << false;
        // An empty URL has no host and is treated like a public origin, so the Local target is
        // refused.
        QTest::newRow("no-origin-to-router") << QString() << u"http://192.168.1.1/"_s << false;
        // The ports differ, but both hosts are Loopback, and that decides.
        QTest::newRow("local-feed-to-local") << u"http://127.0.0.1:4000/feed"_s << u"http://127.0.0.1:4001/"_s << true;
        QTest::newRow("remote-to-remote") << u"https://93.184.216.34/"_s << u"https://1.1.1.1/"_s << true;
    }
    void mayFetch()
    {
        QFETCH(QString, origin);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        // mayFetch() is a coroutine; waitFor() runs an event loop until it has finished and
        // returns its result.
        QCOMPARE(QCoro::waitFor(RemoteHost::mayFetch(QUrl(origin), QUrl(target))), allowed);
    }
};

// Creates the QCoreApplication that the event loop in mayFetch() relies on, without needing a
// display.
QTEST_GUILESS_MAIN(TestRemoteHost)
#include "tst_remotehost.moc"
