/*
 * Covers how a transaction fetched from the chain is turned into what the application shows and
 * stores. The input bytes become a memo, the memo is searched for a name, and the value in wei is
 * reduced to hundredths of an ether for the record.
 */
#include <wallet/lookeduptransaction.h>

#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Namewell::UInt256;
using Vorlet::Wallet::LookedUpTransaction;

class TestLookedUpTransaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memoAndName_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("ens"); // empty: none
        QTest::newRow("tip to a name") << QByteArray("Tip for vorlet:ipns://alice.eth/posts/1") << u"Tip for vorlet:ipns://alice.eth/posts/1"_s << u"alice.eth"_s;
        QTest::newRow("plain memo") << QByteArray("thanks!") << u"thanks!"_s << QString();
        QTest::newRow("empty") << QByteArray() << QString() << QString();
        // Bytes that do not decode as UTF-8 are shown as prefixed hex, so the memo never loses
        // data.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe", 2) << u"0xfffe"_s << QString();
        // The name is the piece between separators that ends in .eth, and it counts even with
        // nothing before the suffix.
        QTest::newRow("only separators") << QByteArray(":::.eth") << u":::.eth"_s << u".eth"_s;
    }

    void memoAndName()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, memo);
        QFETCH(QString, ens);
        QCOMPARE(LookedUpTransaction::memoOf(input), memo);
        QCOMPARE(LookedUpTransaction::ensNameOf(memo).value_or(QString()), ens);
    }

    void amountsDivideIn256Bits_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<qint64>("hundredths"); // -1: refused
        QTest::newRow("0.01 ether") << u"10000000000000000"_s << qint64(1);
        // One hundredth is 10^16 wei and the division rounds down: 19999999999999999 gives 1, and
        // 9999 gives 0 but still a record.
        QTest::newRow("remainder dropped") << u"19999999999999999"_s << qint64(1);
        QTest::newRow("below a hundredth") << u"9999"_s << qint64(0);
        // 10^24 wei divided by 10^16 is 10^8, which fits a 64-bit amount although the wei do not.
        QTest::newRow("beyond 64 bits of wei") << u"1000000000000000000000000"_s << qint64(100000000);
        // 10^38 divided by 10^16 is 10^22, above the 64-bit limit of about 9.2 × 10^18, so
        // toRecord() must fail instead of wrapping.
        QTest::newRow("beyond 64 bits of hundredths") << u"100000000000000000000000000000000000000"_s << qint64(-1);
    }

    void amountsDivideIn256Bits()
    {
        QFETCH(QString, wei);
        QFETCH(qint64, hundredths);
        LookedUpTransaction tx{QByteArray(32, '\x11'), u"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_s,
                               std::nullopt, *UInt256::fromDecimal(wei), QByteArray("memo")};
        auto record = tx.toRecord(11155111);
        QCOMPARE(bool(record), hundredths >= 0);
        if (!record)
            return;
        QCOMPARE(record->amount(), hundredths);
        QCOMPARE(record->chainId(), qint64(11155111));
        // The absent recipient, as in a contract creation, turns into an empty string in the
        // record.
        QCOMPARE(record->to(), QString());
        QCOMPARE(record->from(), u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s);
    }
};

QTEST_GUILESS_MAIN(TestLookedUpTransaction)
#include "tst_lookeduptransaction.moc"
