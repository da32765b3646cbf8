/*
 * Pins down two families of hex functions. The lenient ones encode bytes to text and decode text
 * without a prefix, while bytesFromHex and quantityFromHex demand 0x and differ in which digit
 * counts they take. Decoding failures come back as an empty optional, which the tests keep apart
 * from a successful decode to no bytes.
 */
#include <wallet/hextext.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Wallet;

class TestHexText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodes()
    {
        // The explicit length is needed for arrays holding a zero byte, which would otherwise end
        // the C string early.
        QCOMPARE(dataToHexByteStrings(QByteArray("\x00\xff", 2)), QStringList({u"00"_s, u"ff"_s}));
        QCOMPARE(dataToHexByteStrings(QByteArray()), QStringList());
        QCOMPARE(hexString(QByteArray("\x0a\xbc", 2)), u"0abc"_s);
        QCOMPARE(hexEncodedWithPrefix(u"abc"_s), u"0x616263"_s);
        QCOMPARE(hexEncodedWithPrefix(QString()), u"0x"_s);
    }

    void hexadecimalData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << u"616263"_s << true << QByteArray("abc");
        QTest::newRow("upper case") << u"FF00"_s << true << QByteArray("\xff\x00", 2);
        // Digits are read in pairs: 61 and 62 give "ab", and the lone f is dropped without an
        // error. By the same rule a single digit decodes to no bytes.
        QTest::newRow("odd last digit ignored") << u"6162f"_s << true << QByteArray("ab");
        QTest::newRow("one character") << u"f"_s << true << QByteArray();
        QTest::newRow("empty") << QString() << true << QByteArray();
        QTest::newRow("not hex") << u"61zz"_s << false << QByteArray();
        // Number parsers often accept a sign or leading blank, so these rows make sure that each
        // character is checked as a digit.
        QTest::newRow("sign") << u"+1"_s << false << QByteArray();
        QTest::newRow("blank") << u" 1"_s << false << QByteArray();
    }

    void hexadecimalData()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = Vorlet::Wallet::hexadecimalData(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }

    void strictReaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<bool>("quantity");
        QTest::newRow("empty bytes") << u"0x"_s << true << false;
        QTest::newRow("one byte") << u"0x0f"_s << true << true;
        QTest::newRow("odd quantity") << u"0x2386f26fc10000"_s << true << true;
        // A single digit is half a byte, so it is a number but not a byte string.
        QTest::newRow("short quantity") << u"0x1"_s << false << true;
        QTest::newRow("no prefix") << u"0f"_s << false << false;
        QTest::newRow("not hex") << u"0xzz"_s << false << false;
        // A 1 followed by 64 zeros is 2 to the power 256, one more than the largest 256-bit value.
        // Its 65 digits are not whole bytes either.
        QTest::newRow("above 256 bits") << QString(u"0x1"_s + QString(64, u'0')) << false << false;
    }

    void strictReaders()
    {
        QFETCH(QString, text);
        QFETCH(bool, bytes);
        QFETCH(bool, quantity);
        QCOMPARE(bytesFromHex(text).has_value(), bytes);
        QCOMPARE(quantityFromHex(text).has_value(), quantity);
        // The second argument is the exact byte count wanted, so one byte is refused where two are
        // asked for.
        QVERIFY(!bytesFromHex(u"0x0f"_s, 2));
        QCOMPARE(quantityFromHex(u"0x2386f26fc10000"_s)->decimalString(), u"10000000000000000"_s);
    }
};

QTEST_GUILESS_MAIN(TestHexText)
#include "tst_hextext.moc"
