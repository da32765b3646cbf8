/*
 * Checks how a transaction request is read from JSON and written back. Valid input must give the
 * expected JSON and, when that is read again, an equal transaction; input with a missing or
 * wrongly typed field must be refused as a whole.
 */
#include <wallet/wctransaction.h>

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Wallet::WCTransaction;

// Text that does not parse gives an empty object. Such an object is refused for lack of "from", so
// a typing error in a refused row would go unnoticed.
static QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

class TestWCTransaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Decoded, then encoded again.
    void roundTrip_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonObject>("encoded");
        QTest::newRow("from and data only") << object(R"({"from":"0xa","data":"0x"})") << object(R"({"from":"0xa","data":"0x"})");
        // A null recipient counts as absent, while an access list that is present but empty is
        // kept, so the two kinds of "nothing" differ.
        QTest::newRow("null recipient left out") << object(R"({"from":"0xa","data":"0x","to":null})")
                                                 << object(R"({"from":"0xa","data":"0x"})");
        QTest::newRow("empty access list kept") << object(R"({"from":"0xa","data":"0x","accessList":[]})")
                                                << object(R"({"from":"0xa","data":"0x","accessList":[]})");
        QTest::newRow("other keys ignored") << object(R"({"from":"0xa","data":"0x","input":"0x12"})")
                                            << object(R"({"from":"0xa","data":"0x"})");
        // Every field is set, so input and output are the same object and a field lost on the way
        // shows up.
        const QJsonObject full = object(R"({"from":"0xa","to":"0xb","data":"0x12","gas":"0x5208","gasPrice":"0x1",
            "value":"0x2386f26fc10000","nonce":"0x0","type":"0x2","chainId":"0x1","maxPriorityFeePerGas":"0x3",
            "maxFeePerGas":"0x4","accessList":[{"address":"0xc","storageKeys":["0x01"]},{"address":"0xd","storageKeys":[]}]})");
        QTest::newRow("every field") << full << full;
    }

    void roundTrip()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QJsonObject, encoded);
        const auto transaction = WCTransaction::fromJson(input);
        QVERIFY(transaction);
        QCOMPARE(transaction->toJson(), encoded);
        // The right side is an optional, so this demands a successful second reading as well as
        // equal contents.
        QCOMPARE(WCTransaction::fromJson(encoded), transaction);
    }

    void refused_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::newRow("no from") << object(R"({"data":"0x"})");
        QTest::newRow("data not text") << object(R"({"from":"0xa","data":1})");
        // An optional field may be missing or null, but a value of the wrong type refuses the
        // whole transaction.
        QTest::newRow("recipient a number") << object(R"({"from":"0xa","data":"0x","to":5})");
        QTest::newRow("access list an object") << object(R"({"from":"0xa","data":"0x","accessList":{}})");
        // One incomplete entry is enough to refuse the transaction; it is not skipped.
        QTest::newRow("entry without keys") << object(R"({"from":"0xa","data":"0x","accessList":[{"address":"0xc"}]})");
        QTest::newRow("entry without address") << object(R"({"from":"0xa","data":"0x","accessList":[{"storageKeys":[]}]})");
    }

    void refused()
    {
        QFETCH(QJsonObject, input);
        QVERIFY(!WCTransaction::fromJson(input));
    }
};

QTEST_GUILESS_MAIN(TestWCTransaction)
#include "tst_wctransaction.moc"
