/*
 * Tests the path from a chain identifier and a hash to a parsed transaction, with a local stub in
 * place of the node. The chain and parse tests call their functions directly; the lookup test
 * writes the stub's address to the settings, runs the coroutine to its end and then checks the
 * result, the number of requests and the printed lines. Settings are cleared once at the start,
 * and any warning fails the test.
 */
#include "transactionstub.h"

#include <wallet/ethereumchainid.h>
#include <wallet/transactionlookup.h>

#include <platform/jsonsettings.h>

#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Wallet;

class TestTransactionLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"VorletTests"_s);
        QCoreApplication::setApplicationName(u"tst_transactionlookup"_s);
        // Test mode redirects the standard paths, and the settings format is installed before the
        // first QSettings object, so that clear() below works on the test's own store.
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
        QSettings().clear();
    }

    // Qt drops this setting after each test function, so it is renewed in init() and not once in
    // initTestCase().
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void chains_data()
    {
        QTest::addColumn<QString>("caip2");
        QTest::addColumn<QString>("name"); // empty: no chain
        QTest::newRow("mainnet") << u"eip155:1"_s << u"mainnet"_s;
        QTest::newRow("sepolia") << u"eip155:11155111"_s << u"sepolia"_s;
        QTest::newRow("polygon") << u"eip155:137"_s << QString();
        // 01 has the numeric value of mainnet, but only the canonical spelling is accepted.
        QTest::newRow("leading zero") << u"eip155:01"_s << QString();
        QTest::newRow("other namespace") << u"cosmos:1"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void chains()
    {
        QFETCH(QString, caip2);
        QFETCH(QString, name);
        const std::optional<EthereumChainId> chain = chainFromCaip2(caip2);
        QCOMPARE(chain ? chainName(*chain) : QString(), name);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        // An empty key leaves the recorded transaction as it is; the other rows change exactly one
        // field of it.
        QTest::newRow("as recorded") << QString() << QJsonValue() << true;
        QTest::newRow("contract creation") << u"to"_s << QJsonValue(QJsonValue::Null) << true;
        // 0x is zero bytes of input, as in a plain transfer, and stays valid, unlike the three
        // digits of the last row, which are not whole bytes.
        QTest::newRow("no input") << u"input"_s << QJsonValue(u"0x"_s) << true;
        QTest::newRow("short hash") << u"hash"_s << QJsonValue(u"0x1234"_s) << false;
        QTest::newRow("path in hash") << u"hash"_s << QJsonValue(u"0x../../../etc"_s) << false;
        QTest::newRow("sender not an address") << u"from"_s << QJsonValue(u"0x5aaeb6"_s) << false;
        QTest::newRow("recipient a number") << u"to"_s << QJsonValue(5) << false;
        QTest::newRow("value missing") << u"value"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("odd input") << u"input"_s << QJsonValue(u"0x123"_s) << false;
    }

    void parse()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QJsonObject tip = TransactionStub::recordedTip();
        if (!key.isEmpty()) {
            // A JSON object cannot hold an undefined value, so Undefined in a row means that the
            // key is removed.
            if (value.isUndefined())
                tip.remove(key);
            else
                tip.insert(key, value);
        }
        const Result<LookedUpTransaction> parsed = TransactionLookup::parse(tip);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(parsed->from, u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s);
        // The only valid row that touches the recipient sets it to null, so the recipient is
        // absent exactly there.
        QCOMPARE(parsed->to.has_value(), key != u"to"_s);
        QCOMPARE(parsed->value.decimalString(), u"10000000000000000"_s);
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("requests");
        const QString recorded = TransactionStub::recordedTip().value(u"hash"_s).toString();
        QTest::newRow("known") << recorded << false << true << true << 1;
        // A null result is a successful lookup that found nothing; only an error reply makes the
        // lookup itself fail.
        QTest::newRow("unknown") << QString(u"0x"_s + QString(64, u'1')) << false << true << false << 1;
        QTest::newRow("error reply") << recorded << true << false << false << 1;
        // A malformed hash is refused before anything is sent, hence zero requests.
        QTest::newRow("not a hash") << u"0xabc"_s << false << false << false << 0;
    }

    void lookup()
    {
        QFETCH(QString, hash);
        QFETCH(bool, failing);
        QFETCH(bool, succeeds);
        QFETCH(bool, found);
        QFETCH(int, requests);
        TransactionStub stub;
        stub.add(TransactionStub::recordedTip());
        stub.setFailing(failing);
        // The endpoint comes from this setting, so it must be written before the call. Each row
        // has its own stub and overwrites the address of the row before.
        QSettings().setValue(QString::fromLatin1(TransactionLookup::sepoliaEndpointKey), stub.url());
        QStringList lines;
        // waitFor runs a nested event loop until the task ends, which lets the stub in this same
        // process answer.
        const auto result = QCoro::waitFor(TransactionLookup::getTransaction(
            hash, EthereumChainId::Sepolia, [&lines](const QString &line) { lines.append(line); }));
        QCOMPARE(result.has_value(), succeeds);
        QCOMPARE(stub.lookups(), qsizetype(requests));
        if (!succeeds) {
            QVERIFY(lines.last().startsWith(u"Error: "_s));
            return;
        }
        // Two layers: the outer result tells whether the lookup worked, the inner optional whether
        // the transaction exists.
        QCOMPARE(result->has_value(), found);
        if (found)
            QCOMPARE(lines.last(), u"Transaction on sepolia: 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed -> "
                                   "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359 10000000000000000"_s);
    }
};

QTEST_GUILESS_MAIN(TestTransactionLookup)
#include "tst_transactionlookup.moc"
