/*
 * Checks the stored record of a sent tip: what make() accepts, how amounts and recipients are
 * shown, and where save() puts the JSON. The data-driven tests build one record per row, while the
 * save test writes two into a temporary folder and reads one back. The shared constants are
 * deliberately not in canonical form, so the expectations show which parts are lower-cased and
 * which get checksum capitals.
 */
#include <wallet/ethereumtransaction.h>

#include <model/jsoncoder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Wallet::EthereumTransaction;

// 2 + 62 + 2 characters make a full 66-character hash; the capital F at the end makes the
// lower-casing in URLs and file names visible.
static const QString hash = u"0x"_s + QString(62, QChar(u'a')) + u"0F"_s;
static const QString senderAddress = u"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_s;
static const QString recipient = u"0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359"_s;

class TestEthereumTransaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void amountsAndLabels_data()
    {
        QTest::addColumn<qint64>("chain");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero on mainnet") << qint64(1) << qint64(0) << u"0.00 Ξ"_s;
        // Amounts are whole hundredths of an ether, so 123 reads as 1.23.
        QTest::newRow("one tip") << qint64(1) << qint64(123) << u"1.23 Ξ"_s;
        QTest::newRow("sepolia") << qint64(11155111) << qint64(5) << u"0.05 SΞ"_s;
        QTest::newRow("chain 5") << qint64(5) << qint64(1) << u"0.01 GΞ"_s;
        // A chain without a symbol of its own falls back to the plain Ξ.
        QTest::newRow("other chain") << qint64(137) << qint64(100) << u"1.00 Ξ"_s;
        // Beyond single-precision floats: every digit stays.
        QTest::newRow("large") << qint64(1) << qint64(1677721601) << u"16777216.01 Ξ"_s;
    }

    void amountsAndLabels()
    {
        QFETCH(qint64, chain);
        QFETCH(qint64, amount);
        QFETCH(QString, text);
        auto record = EthereumTransaction::make(hash, chain, senderAddress, recipient, std::nullopt, amount, u"hi"_s);
        QVERIFY(record);
        QCOMPARE(record->amountText(), text);
        // The label keeps the first five and last four characters of the checksummed address.
        QCOMPARE(record->recipientLabel(), u"0xfB6...d359"_s);
        QVERIFY(record->explorerUrl().toString().endsWith(u"/tx/"_s + hash.toLower()));
        QCOMPARE(record->explorerUrl().host(), chain == 11155111 ? u"sepolia.etherscan.io"_s : u"etherscan.io"_s);
    }

    void savesUnderTheSenderInCanonicalForm()
    {
        QTemporaryDir wallets;
        auto tip = EthereumTransaction::make(hash, 1, senderAddress, recipient, u"vitalik.eth"_s, 1, u"thanks"_s);
        // No recipient and no name: the label becomes bare dots, and the saved JSON leaves out the
        // toENS key instead of storing an empty one.
        auto other = EthereumTransaction::make(QString(u"0x"_s + QString(64, QChar(u'b'))), 1, senderAddress, QString(), std::nullopt, 2, QString());
        QVERIFY(tip && other);
        auto first = tip->save(wallets.path());
        auto second = other->save(wallets.path());
        QVERIFY(first && second);
        const QString folder = wallets.filePath(u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s);
        QCOMPARE(*first, folder + u'/' + hash.toLower() + u".json"_s);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);

        auto withName = Vorlet::Model::JSONCoder::readObjectFile(*first);
        auto withoutName = Vorlet::Model::JSONCoder::readObjectFile(*second);
        QCOMPARE(withName->value(u"toENS"_s).toString(), u"vitalik.eth"_s);
        QVERIFY(!withoutName->contains(u"toENS"_s));
        QCOMPARE(withName->value(u"to"_s).toString(), u"0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"_s);
        QCOMPARE(other->recipientLabel(), u"..."_s);

        // Reading the file back must give the same JSON, so canonical values pass through make()
        // and save() unchanged.
        auto again = EthereumTransaction::fromJson(*withName);
        QVERIFY(again);
        QCOMPARE(again->toJson(), tip->toJson());
    }

    void refusesWhatIsNotCanonical_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("short hash") << u"0x1234"_s << senderAddress << recipient;
        // 2 + 60 + 4 characters is the right length for a hash, so only a check of the digits can
        // refuse this one. It matters because the hash becomes a file name.
        QTest::newRow("hash with a path") << QString(u"0x"_s + QString(60, QChar(u'a')) + u"/../"_s) << senderAddress << recipient;
        // The sender names the folder that save() writes to, so a path here must never get as far
        // as a record.
        QTest::newRow("senderAddress with a path") << hash << u"../../etc/passwd"_s << recipient;
        QTest::newRow("senderAddress too long") << hash << QString(senderAddress + u"00"_s) << recipient;
        // The length of 42 is right; only the letter g is wrong.
        QTest::newRow("recipient not hex") << hash << senderAddress << QString(u"0x"_s + QString(40, QChar(u'g')));
    }

    void refusesWhatIsNotCanonical()
    {
        QFETCH(QString, id);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QVERIFY(!EthereumTransaction::make(id, 1, from, to, std::nullopt, 1, QString()));
    }
};

QTEST_GUILESS_MAIN(TestEthereumTransaction)
#include "tst_ethereumtransaction.moc"
