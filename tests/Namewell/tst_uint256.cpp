/*
 * Checks 256-bit unsigned arithmetic in two ways: rows from a fixture file are replayed against
 * stored answers, and hand-worked cases cover the edges. Plain operators wrap modulo 2^256, the
 * reporting forms add an overflow flag, and the full-width forms carry 512 bits as a high and a
 * low half. Word arrays have the most significant word first throughout. Division by a reciprocal,
 * saturating steps, decimal parsing and random values have tests of their own, and none depends on
 * the order in which they run.
 */
#include <Namewell/barrettdivision.h>
#include <Namewell/uint256.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Namewell::UInt256;

// Takes big-endian hex of up to 64 digits. Padding on the left to 32 whole bytes lets the fixture
// use short numbers: "5" becomes 63 zeros and a 5.
static UInt256 hex(const QByteArray &digits)
{
    const QByteArray padded = digits.rightJustified(64, '0');
    return UInt256::fromBigEndianBytes(QByteArray::fromHex(padded));
}

// Meant for n from 0 to 255; at 256 the bit is shifted out and the result is zero.
static UInt256 pow2(int n)
{
    return UInt256(1) << n;
}

class TestUInt256 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Every row of the fixture was computed with Python's integers (data/uint256_cases.py).
    void agreesWithPython()
    {
        QFile file(QStringLiteral(VORLET_TEST_DATA "/uint256_cases.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        int rows = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            // A row reads as an operation and its inputs, an equals sign, then the expected
            // outputs, such as "add a b = sum carry". The text is simplified before splitting
            // because doubled spaces would otherwise yield empty fields and shift the indexes.
            const QList<QByteArray> sides = line.split('=');
            const QList<QByteArray> in = sides[0].simplified().split(' ');
            const QList<QByteArray> out = sides[1].simplified().split(' ');
            const QByteArray &op = in[0];
            // Passed to the checks as their message, so a failure names the row it came from.
            const QString where = QString::fromLatin1(line);
            if (op == "dec") {
                const auto parsed = UInt256::fromDecimal(QString::fromLatin1(in[1]));
                if (out[0] == "none")
                    QVERIFY2(!parsed, qPrintable(where));
                else {
                    QVERIFY2(parsed && *parsed == hex(out[0]), qPrintable(where));
                    // Printing yields no leading zeros, so they are cut from the input before
                    // comparing. The lookahead keeps at least one character: "007" becomes "7" and
                    // "000" becomes "0".
                    QCOMPARE(parsed->decimalString(), QString::fromLatin1(in[1]).remove(QRegularExpression(u"^0+(?=.)"_s)));
                }
            } else if (op == "add" || op == "sub") {
                const auto r = op == "add" ? hex(in[1]).addingReportingOverflow(hex(in[2]))
                                           : hex(in[1]).subtractingReportingOverflow(hex(in[2]));
                QVERIFY2(r.value == hex(out[0]) && r.overflow == (out[1] == "1"), qPrintable(where));
            } else if (op == "mul") {
                const auto r = hex(in[1]).multipliedFullWidth(hex(in[2]));
                QVERIFY2(r.high == hex(out[0]) && r.low == hex(out[1]), qPrintable(where));
                // The plain product must equal the low half of the full one, which is the product
                // modulo 2^256.
                QVERIFY2(hex(in[1]) * hex(in[2]) == hex(out[1]), qPrintable(where));
            } else if (op == "div") {
                QVERIFY2(hex(in[1]) / hex(in[2]) == hex(out[0]), qPrintable(where));
                QVERIFY2(hex(in[1]) % hex(in[2]) == hex(out[1]), qPrintable(where));
            } else if (op == "shl" || op == "shr") {
                const UInt256 r = op == "shl" ? hex(in[1]) << hex(in[2]) : hex(in[1]) >> hex(in[2]);
                QVERIFY2(r == hex(out[0]), qPrintable(where));
            } else if (op == "divfull") {
                // The object is the divisor, taken from the third input; the first two are the
                // high and low halves of the dividend.
                const auto r = hex(in[3]).dividingFullWidth({hex(in[1]), hex(in[2])});
                QVERIFY2(r.quotient == hex(out[0]) && r.remainder == hex(out[1]), qPrintable(where));
            } else if (op == "divrec") {
                // As for divfull, with the precomputed reciprocal of the divisor following as two
                // more values. The answer must still be the exact quotient and remainder.
                const auto r = hex(in[3]).divideWithReciprocal({hex(in[1]), hex(in[2])}, {hex(in[4]), hex(in[5])});
                QVERIFY2(r.quotient == hex(out[0]) && r.remainder == hex(out[1]), qPrintable(where));
            } else {
                QFAIL(qPrintable(u"unknown row "_s + where));
            }
            ++rows;
        }
        // Without this an empty or truncated fixture would pass, since the loop would have nothing
        // to compare.
        QVERIFY(rows > 1000);
    }

    void edges()
    {
        const UInt256 max = UInt256::max();
        QCOMPARE(UInt256().description(), QString(64, u'0'));
        QCOMPARE(max.description(), QString(64, u'f'));
        QCOMPARE(UInt256(1).description(), QString(63, u'0') + u"1"_s);
        QCOMPARE(max + UInt256(1), UInt256());
        QCOMPARE(UInt256() - UInt256(1), max);
        QCOMPARE(max.addingReportingOverflow(UInt256(1)), (UInt256::Reported{UInt256(), true}));
        // (2^256 - 1)^2 = (2^256 - 2) * 2^256 + 1, so the high half is max - 1 and the low half is
        // 1.
        QCOMPARE(max.multipliedFullWidth(max), (UInt256::Wide{max - UInt256(1), UInt256(1)}));
        // Dividing by zero does not trap: both operators give zero, while the reporting form
        // returns the dividend and sets the flag.
        QCOMPARE(UInt256(7) / UInt256(0), UInt256());
        QCOMPARE(UInt256(7) % UInt256(0), UInt256());
        QCOMPARE(UInt256(7).dividedReportingOverflow(UInt256(0)), (UInt256::Reported{UInt256(7), true}));
        // A negative integer is sign-extended over all four words, so -1 sets every bit.
        QCOMPARE(UInt256(-1), max);
        QCOMPARE((UInt256(1) << 255).parts()[0], quint64(1) << 63);
        QCOMPARE(UInt256(1) << 256, UInt256());
        QCOMPARE(max >> 255, UInt256(1));
        QCOMPARE(UInt256(5) << -1, UInt256()); // a negative amount shifts everything out
        QCOMPARE((UInt256(3) << 64).parts(), (UInt256::Words{0, 0, 3, 0}));
        // The left side is 2^192 and the right side 2^192 - 1. A comparison that began with the
        // low words would get this wrong.
        QVERIFY(UInt256(UInt256::Words{1, 0, 0, 0}) > UInt256(UInt256::Words{0, ~0ULL, ~0ULL, ~0ULL}));
        QCOMPARE(UInt256().leadingZeroBitCount(), 256);
        QCOMPARE(UInt256().trailingZeroBitCount(), 256);
        QCOMPARE(UInt256(1).log2(), 0);
        // The same value reached by two routes must hash alike, or it could be missed as a hash
        // key.
        QCOMPARE(qHash(pow2(200)), qHash(pow2(199) + pow2(199)));
        // Too few words are taken as the low ones and filled with zeros above; of too many, the
        // first four are kept and the rest dropped.
        QCOMPARE(UInt256::fromParts({5}), UInt256(5));
        QCOMPARE(UInt256::fromParts({1, 2, 3, 4, 5}).parts(), (UInt256::Words{1, 2, 3, 4}));
        // The bytes 01 02 at the low end become 02 01 at the high end, which puts 0x0201 in the
        // top 16 bits of the first word.
        QCOMPARE(UInt256(0x0102).byteSwapped().parts()[0], quint64(0x0201) << 48);
        // 1e30 has no exact double; the digits shown are the value the double really holds. A
        // fraction such as 0.5 has no exact integer and gives nothing.
        QCOMPARE(UInt256::exactly(1e30).value().decimalString(), u"1000000000000000019884624838656"_s);
        QVERIFY(!UInt256::exactly(0.5));
        QCOMPARE(UInt256::max().decimalString().size(), 78);
        // Word arrays, most significant first: (2^64 + 5) / 3 and (2^64 - 1) * 2.
        const auto [quotient, remainder] = Vorlet::Namewell::divideWords({1, 5}, 3);
        // Leading zero words are dropped, so two input words give a single quotient word. The last
        // multiplication shows the same: {0, 3} * 2 is {6}, not {0, 6}.
        QCOMPARE(quotient, (std::vector<std::uint64_t>{0x5555555555555557ULL}));
        QCOMPARE(remainder, std::uint64_t(0));
        QCOMPARE(Vorlet::Namewell::multiplyWords({~0ULL}, 2), (std::vector<std::uint64_t>{1, ~0ULL - 1}));
        QCOMPARE(Vorlet::Namewell::multiplyWords({0, 3}, 2), (std::vector<std::uint64_t>{6}));
    }

    // The machine-word conformers divide the double-width value exactly, reciprocal unused.
    void machineWordDivision()
    {
        using Vorlet::Namewell::divideWithReciprocal;
        // (3 * 256 + 200) / 7 = 968 / 7 = 138, remainder 2. In each case here the high part is
        // less than the divisor; otherwise the quotient would not fit in one word.
        QCOMPARE(divideWithReciprocal<std::uint8_t>(7, {3, 200}, {0, 0}), (std::pair<std::uint8_t, std::uint8_t>{138, 2}));
        QCOMPARE(divideWithReciprocal<std::uint16_t>(1000, {999, 65535}, {1, 2}),
                 (std::pair<std::uint16_t, std::uint16_t>{65535, 999}));
        QCOMPARE(divideWithReciprocal<std::uint32_t>(3, {1, 5}, {0, 0}), (std::pair<std::uint32_t, std::uint32_t>{0x55555557u, 0}));
        // The largest case: the high part is one less than the divisor, which gives the greatest
        // possible quotient, 2^64 - 1.
        QCOMPARE(divideWithReciprocal<std::uint64_t>(~0ULL, {~0ULL - 1, ~0ULL}, {0, 0}),
                 (std::pair<std::uint64_t, std::uint64_t>{~0ULL, ~0ULL - 1}));
        QCOMPARE(divideWithReciprocal<std::uint64_t>(1, {0, 42}, {0, 0}), (std::pair<std::uint64_t, std::uint64_t>{42, 0}));
    }

    // Stepping through a range stops at max or min instead of wrapping.
    void rangeStepping_data()
    {
        QTest::addColumn<UInt256>("from");
        QTest::addColumn<UInt256>("to");
        QTest::addColumn<qlonglong>("by");
        // Decides whether the end value itself may appear: from 1 to 7 by 3 gives 1, 4 and, with
        // through set, also 7.
        QTest::addColumn<bool>("through");
        QTest::addColumn<QList<UInt256>>("values");
        const UInt256 max = UInt256::max();
        QTest::newRow("up-to") << UInt256(1) << UInt256(7) << 3LL << false << QList<UInt256>{1, 4};
        QTest::newRow("up-through") << UInt256(1) << UInt256(7) << 3LL << true << QList<UInt256>{1, 4, 7};
        QTest::newRow("down-through") << UInt256(7) << UInt256(1) << -3LL << true << QList<UInt256>{7, 4, 1};
        // After max - 1 a step of 3 would pass the end of the range. It is cut to max, which is
        // listed once, and the walk ends there instead of repeating it.
        QTest::newRow("up-through-max-stops-there") << max - UInt256(4) << max << 3LL << true
                                                    << QList<UInt256>{max - UInt256(4), max - UInt256(1), max};
        QTest::newRow("up-to-max-never-wraps") << max - UInt256(4) << max << 3LL << false
                                               << QList<UInt256>{max - UInt256(4), max - UInt256(1)};
        QTest::newRow("down-through-zero-stops-there") << UInt256(4) << UInt256(0) << -3LL << true
                                                       << QList<UInt256>{4, 1, 0};
        // The magnitude of this step, 2^63, does not fit in a qlonglong, so simply negating it
        // would overflow. From 5 the step lands on zero.
        QTest::newRow("most-negative-step") << UInt256(5) << UInt256(0) << std::numeric_limits<qlonglong>::min() << true
                                            << QList<UInt256>{5, 0};
        QTest::newRow("empty") << UInt256(5) << UInt256(5) << 1LL << false << QList<UInt256>{};
    }
    void rangeStepping()
    {
        QFETCH(UInt256, from);
        QFETCH(UInt256, to);
        QFETCH(qlonglong, by);
        QFETCH(bool, through);
        QFETCH(QList<UInt256>, values);
        const std::vector<UInt256> stepped = UInt256::stride(from, to, by, through);
        QCOMPARE(QList<UInt256>(stepped.begin(), stepped.end()), values);
        // A single step is cut off at the ends in the same way: 2 - 5 gives 0 and max + 1 stays at
        // max.
        QCOMPARE(UInt256::max().stepped(1), UInt256::max());
        QCOMPARE(UInt256(2).stepped(-5), UInt256());
        QCOMPARE(UInt256(2).stepped(5), UInt256(7));
    }

    void fullWidthDivision_data()
    {
        QTest::addColumn<UInt256>("divisor");
        // The divisors run from one with 254 leading zero bits to two with none.
        QTest::newRow("two") << UInt256(2);
        QTest::newRow("2^255+1") << pow2(255) + UInt256(1);
        QTest::newRow("max") << UInt256::max();
    }

    void fullWidthDivision()
    {
        QFETCH(UInt256, divisor);
        // (b - 1) * 2^256 + max = b * 2^256 - 1: quotient 2^256 - 1, remainder b - 1.
        const auto r = divisor.dividingFullWidth({divisor - UInt256(1), UInt256::max()});
        QCOMPARE(r.quotient, UInt256::max());
        QCOMPARE(r.remainder, divisor - UInt256(1));
    }

    void decimalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<UInt256>("value");
        QTest::newRow("zero") << u"0"_s << true << UInt256();
        QTest::newRow("plus-zero") << u"+0"_s << true << UInt256();
        // A minus sign is accepted as long as the value is zero, so "-000" parses and "-1" does
        // not.
        QTest::newRow("minus-zero") << u"-000"_s << true << UInt256();
        QTest::newRow("minus-one") << u"-1"_s << false << UInt256();
        QTest::newRow("empty") << QString() << false << UInt256();
        QTest::newRow("lone-sign") << u"+"_s << false << UInt256();
        QTest::newRow("trailing-letter") << u"12a"_s << false << UInt256();
        // Surrounding space is not trimmed, and one bad character refuses the whole text rather
        // than yielding the digits before it.
        QTest::newRow("space") << u" 12"_s << false << UInt256();
        QTest::newRow("plus") << u"+42"_s << true << UInt256(42);
    }

    void decimalText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(UInt256, value);
        const auto parsed = UInt256::fromDecimal(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void randomStaysBelowTheBoundAndReachesItsTopWord()
    {
        // Below 2^65 - 1 about half the values have the top word 1.
        const UInt256 bound = pow2(65) - UInt256(1);
        // The bound check alone would also pass for a generator that filled just the lowest word.
        // With about half the values at 2^64 or above, 200 draws without a single one are out of
        // the question in practice.
        bool sawHigh = false;
        for (int i = 0; i < 200; ++i) {
            const UInt256 v = UInt256::random(bound);
            QVERIFY(v < bound);
            sawHigh = sawHigh || v >= pow2(64);
        }
        QVERIFY(sawHigh);
    }
};

QTEST_GUILESS_MAIN(TestUInt256)
#include "tst_uint256.moc"
