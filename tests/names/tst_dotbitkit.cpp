/*
 * Checks how DotBitKit turns an indexer's answer about a .bit name into an IPFS or IPNS record, or
 * into nothing. An HTTP stub plays the indexer: initTestCase() stores its address in the settings,
 * a test sets the status and body to be sent, and resolve() is then awaited with QCoro::waitFor().
 * The stub also keeps the requests it got, so tests can check what was sent, or that nothing was.
 */
#include <Namewell/httpstub.h>

#include <names/dotbitkit.h>
#include <platform/jsonsettings.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Names;

static const QString cid = u"QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s;
static const QString key = u"k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63"_s;

// errNo goes in without quotes, so a caller can pass a number, false or a string with its own
// quotes. Both values go in through one arg() call, so a percent sign inside the records is not
// taken for a placeholder.
static QByteArray reply(const QString &records, const QString &errNo = u"0"_s)
{
    return u"{\"err_no\":%1,\"err_msg\":\"\",\"data\":{\"records\":[%2]}}"_s.arg(errNo, records).toUtf8();
}

// Nothing is escaped here: a quote or backslash in k or v would break the JSON.
static QString record(const QString &k, const QString &v)
{
    return u"{\"key\":\"%1\",\"label\":\"\",\"value\":\"%2\",\"ttl\":\"300\"}"_s.arg(k, v);
}

class TestDotBitKit final : public QObject
{
    Q_OBJECT

private:
    int m_status = 200;
    QByteArray m_body;
    // The handler reads the two members above at each request, so a test can change them after the
    // stub is built. They are declared before the stub and so are ready first and destroyed last.
    HttpStub m_indexer{[this](const StubRequest &) { return StubResponse{m_status, m_body}; }};

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // QSettings() finds its store by these two names, so they must be set before the first
        // value is written. cleanupTestCase() empties that same store.
        QCoreApplication::setOrganizationName(u"VorletTests"_s);
        QCoreApplication::setApplicationName(u"tst_dotbitkit"_s);
        Vorlet::installSettingsFormat();
        QSettings().setValue(u"VorletSettingsDotBitIndexerHostKey"_s, m_indexer.base());
    }
    void cleanupTestCase() { QSettings().clear(); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void shortNamesSendNothing()
    {
        QVERIFY(!QCoro::waitFor(DotBitKit::shared().resolve(u"a.bi"_s)));
        QVERIFY(!QCoro::waitFor(DotBitKit::shared().resolve(u"\U0001F600\U0001F600.b"_s))); // 4 characters, 6 code units
        // The stub's list covers the whole run, so this test has to come before those that send.
        // Qt Test runs the slots in the order they are declared.
        QCOMPARE(m_indexer.requests().size(), 0);
    }

    void request()
    {
        m_status = 200;
        m_body = reply(record(u"dweb.ipfs"_s, cid));
        // Five characters are enough: one more than the names turned down above.
        QCOMPARE(QCoro::waitFor(DotBitKit::shared().resolve(u"x.bit"_s)), std::optional(DWebRecord{DWebRecordType::ipfs, cid}));
        const StubRequest &sent = m_indexer.requests().last();
        QCOMPARE(sent.method, "POST"_ba);
        QCOMPARE(sent.path, "/v1/account/records"_ba);
        QCOMPARE(sent.body, R"({"account":"x.bit"})"_ba);
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Otherwise the number of the DWebRecordType: 0 is ipfs and 1 is ipns.
        QTest::addColumn<int>("type"); // -1: nothing
        QTest::addColumn<QString>("value");
        const QByteArray both = reply(record(u"dweb.ipfs"_s, cid) + u","_s + record(u"dweb.ipns"_s, key));
        QTest::newRow("first-record-wins") << 200 << both << 0 << cid;
        // A record with another key is passed over and the search goes on to the next.
        QTest::newRow("ipns") << 200 << reply(record(u"profile.x"_s, u"y"_s) + u","_s + record(u"dweb.ipns"_s, key)) << 1 << key;
        // false counts as no error, just as 0 does. The string "0" and a missing err_no in the
        // rows below do not.
        QTest::newRow("err-no-false") << 200 << reply(record(u"dweb.ipfs"_s, cid), u"false"_s) << 0 << cid;
        QTest::newRow("err-no-nonzero") << 200 << reply(record(u"dweb.ipfs"_s, cid), u"20007"_s) << -1 << QString();
        QTest::newRow("err-no-string") << 200 << reply(record(u"dweb.ipfs"_s, cid), u"\"0\""_s) << -1 << QString();
        QTest::newRow("err-no-missing") << 200 << "{\"data\":{\"records\":[" + record(u"dweb.ipfs"_s, cid).toUtf8() + "]}}"
                                        << -1 << QString();
        QTest::newRow("no-data") << 200 << R"({"err_no":0})"_ba << -1 << QString();
        QTest::newRow("other-suffix") << 200 << reply(record(u"dweb.arweave"_s, u"abc"_s)) << -1 << QString();
        // The ending "ipfs" is not enough, the key must start with "dweb" as well.
        QTest::newRow("not-dweb-prefix") << 200 << reply(record(u"address.ipfs"_s, cid)) << -1 << QString();
        QTest::newRow("empty-value") << 200 << reply(record(u"dweb.ipfs"_s, QString())) << -1 << QString();
        // A value that would lead to another path on the node is dropped, even under a valid key.
        QTest::newRow("path-value") << 200 << reply(record(u"dweb.ipfs"_s, u"../api/v0/id"_s)) << -1 << QString();
        // A domain is resolved by the node; one that names the local network by address is
        // refused (this indexer stub lives on this machine, so this machine's would do).
        QTest::newRow("ipns-domain") << 200 << reply(record(u"dweb.ipns"_s, u"blog.example.org"_s)) << 1
                                     << u"blog.example.org"_s;
        QTest::newRow("ipns-lan-address") << 200 << reply(record(u"dweb.ipns"_s, u"192.168.1.1"_s)) << -1 << QString();
        QTest::newRow("ipns-shared-address") << 200 << reply(record(u"dweb.ipns"_s, u"100.64.0.1"_s)) << -1 << QString();
        // The body holds a good record, so it is the status alone that makes this nothing.
        QTest::newRow("404") << 404 << reply(record(u"dweb.ipfs"_s, cid)) << -1 << QString();
        QTest::newRow("500") << 500 << "oops"_ba << -1 << QString();
        QTest::newRow("not-json") << 200 << "<html>"_ba << -1 << QString();
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, type);
        QFETCH(QString, value);
        m_status = status;
        m_body = body;
        const std::optional<DWebRecord> record = QCoro::waitFor(DotBitKit::shared().resolve(u"vorlet.bit"_s));
        // With type -1 there must be no record, and the value column is then not looked at.
        QCOMPARE(record.has_value(), type >= 0);
        if (record) {
            QCOMPARE(int(record->type), type);
            QCOMPARE(record->value, value);
        }
    }

    void recordJson()
    {
        const DWebRecord ipns{DWebRecordType::ipns, key};
        QCOMPARE(dwebRecordFromJson(toJson(ipns)), std::optional(ipns));
        // 2 matches neither type, so reading it gives nothing instead of a record with an invalid
        // type.
        QVERIFY(!dwebRecordFromJson(QJsonDocument::fromJson(R"({"type":2,"value":"x"})").object()));
    }
};

QTEST_GUILESS_MAIN(TestDotBitKit)
#include "tst_dotbitkit.moc"
