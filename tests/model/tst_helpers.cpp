/*
 * Checks small text, URL, date and JSON helpers of the model against fixed expected results. A
 * test with a _data companion is table-driven: Qt Test runs the companion once, then the test once
 * per row, where QFETCH picks up the columns by the names given to addColumn. The remaining tests
 * list their cases inline. The tests share no state but the process-wide default locale, which the
 * relative date test changes and puts back.
 */
#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/urlutils.h>

#include <QRegularExpression>
#include <QTimeZone>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

class TestHelpers final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test drops this setting when a test function ends, so it is made again here before each
    // row; the pattern matches whatever text a warning has.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void sanitizedFileName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reserved-characters") << u"a/b:c?.site"_s << u"abc.site"_s;
        QTest::newRow("spaces-stay") << u"My Site"_s << u"My Site"_s;
        QTest::newRow("only-forbidden") << u"\\/:*?\"<>|"_s << QString();
        QTest::newRow("newlines-and-controls") << u"a\nb\rc\u0007d\u200Be"_s << u"abcde"_s;
        QTest::newRow("dots-and-accents-stay") << u"Crème.brûlée..txt"_s << u"Crème.brûlée..txt"_s;
    }
    void sanitizedFileName()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The qualified name is needed: inside the class the plain name would find the test
        // method, which hides the function under test.
        QCOMPARE(Vorlet::Model::sanitizedFileName(input), expected);
    }

    void slugified_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("punctuation") << u"Hello, World!"_s << u"hello-world"_s;
        QTest::newRow("diacritics") << u"Crème Brûlée"_s << u"creme-brulee"_s;
        QTest::newRow("spaced-hyphen") << u"a - b"_s << u"a-b"_s;
        QTest::newRow("edge-hyphens") << u"--Tag--"_s << u"tag"_s;
        // Symbols separate as spaces do, so the digits do not run together into 112.
        QTest::newRow("symbols") << u"1+1=2"_s << u"1-1-2"_s;
        QTest::newRow("underscore") << u"snake_case"_s << u"snake-case"_s;
        QTest::newRow("only-separators") << u" !?/ "_s << QString();
        QTest::newRow("full-width") << u"ＡＢＣ１"_s << u"abc1"_s;
        QTest::newRow("other-scripts-stay") << u"Москва 東京"_s << u"москва-東京"_s;
        QTest::newRow("path-characters") << u"../x"_s << u"x"_s;
    }
    void slugified()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Vorlet::Model::slugified(input), expected);
    }

    void queryValuesAreEncodedInFull()
    {
        // The value holds characters that would split or end a query if left bare. A space becomes
        // %20, not a plus, and é is written as its two UTF-8 bytes, C3 A9.
        const QueryParameters parameters{{u"arg"_s, u"/ipfs/Qm&x=1+2?#"_s}, {u"k y"_s, u"é"_s}};
        QCOMPARE(urlQueryString(parameters), u"arg=%2Fipfs%2FQm%26x%3D1%2B2%3F%23&k%20y=%C3%A9"_s);
        const QUrl url = appendingQueryParameters(QUrl(u"http://127.0.0.1:5981/api/v0/name/resolve"_s), parameters);
        // One & separates the parameters and one is decoded from %26. Had the value been encoded
        // twice, %2526 would decode to %26 and the count would be 1.
        QCOMPARE(url.query(QUrl::FullyDecoded).count(u'&'), 2); // the "&" in the value stays a value
        QCOMPARE(appendingQueryParameters(QUrl(u"https://a.example/p"_s), {}).toString(),
                 u"https://a.example/p?"_s);
    }

    void urlAndStatusHelpers()
    {
        // Dot segments are resolved, /x/../y/./z to /y/z, and the fragment runs from the first #
        // to the end, so the second # goes with it.
        QCOMPARE(absoluteStringWithoutFragment(QUrl(u"https://a.example/x/../y/./z#one#two"_s)),
                 u"https://a.example/y/z"_s);
        QVERIFY(!isHttpOk(199));
        QVERIFY(isHttpOk(200));
        QVERIFY(isHttpOk(299));
        QVERIFY(!isHttpOk(300));
        QVERIFY(hasCommonDomainSuffix(u"news.co"_s));
        QVERIFY(!hasCommonDomainSuffix(u"alice.eth"_s));
        QVERIFY(!hasCommonDomainSuffix(u"alice.bit"_s));
        QVERIFY(!hasCommonDomainSuffix(u"EXAMPLE.COM"_s));
    }

    void machineNames()
    {
        QCOMPARE(normalizedMachineName(u"aarch64"_s), u"arm64"_s);
        QCOMPARE(normalizedMachineName(u"arm64"_s), u"arm64"_s);
        QCOMPARE(normalizedMachineName(u"x86_64"_s), u"x86_64"_s);
        QCOMPARE(normalizedMachineName(u"riscv64"_s), u"riscv64"_s);
        // The name depends on the machine running the test, so only its form is checked; the last
        // condition catches a terminating NUL copied along from a C buffer.
        const std::optional<QString> machine = machineHardwareName();
        QVERIFY(machine && !machine->isEmpty() && !machine->contains(QChar(0)));
    }

    void safePathComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << u"travel"_s << true;
        QTest::newRow("dots-inside") << u"a..b.png"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("dot-dot") << u".."_s << false;
        QTest::newRow("parent-escape") << u"../x"_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("backslash") << u"a\\b"_s << false;
        QTest::newRow("nul") << (u"a"_s + QChar(0) + u"b"_s) << false;
    }
    void safePathComponent()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(Vorlet::Model::safePathComponent(name).has_value(), accepted);
    }

    // Through the locale's relative formatter, in its short units.
    void relativeDescription_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << u"now"_s;
        QTest::newRow("minutes-ago") << qint64(-5 * 60 - 20) << u"5 min. ago"_s;
        QTest::newRow("in-two-days") << qint64(2 * 86400 + 30) << u"in 2 days"_s;
        QTest::newRow("one-hour-ago") << qint64(-3600) << u"1 hr. ago"_s;
        // 1095 days back from 1 May 2026 is 2 May 2023, because of the leap day in 2024. Counting
        // whole calendar years would give 2.
        QTest::newRow("years-ago") << qint64(-3 * 365 * 86400) << u"3 yr. ago"_s;
    }
    void relativeDescription()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, text);
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());
        const QString described = Vorlet::Model::relativeDescription(now.addSecs(offset), now);
        // A second language in the same test shows that the formatter follows the default locale
        // of the moment and does not keep the one of its first call.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString german = Vorlet::Model::relativeDescription(now.addSecs(-3600), now);
        // Put back before the comparisons, since a failing QCOMPARE returns at once and would
        // leave German as the default for later rows.
        QLocale::setDefault(previous);
        QCOMPARE(described, text);
        QCOMPARE(german, u"vor 1 Std."_s);
    }

    void vorletLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("isVorlet");
        // Only this exact text is excepted: a path after it, or another case as in
        // template-other-case, makes it a link.
        QTest::newRow("template-browser") << u"vorlet://Template"_s << false;
        QTest::newRow("below-template") << u"vorlet://Template/x"_s << true;
        QTest::newRow("no-slashes") << u"vorlet:alice.eth"_s << true;
        QTest::newRow("other-scheme") << u"https://vorlet.example/"_s << false;
        QTest::newRow("no-scheme") << u"alice.eth"_s << false;
        QTest::newRow("file-scheme") << u"file:///tmp/vorlet"_s << false;
        QTest::newRow("upper-case-scheme") << u"VORLET://alice.eth"_s << false;
        QTest::newRow("template-other-case") << u"vorlet://template"_s << true;
        QTest::newRow("scheme-only") << u"vorlet:"_s << true;
    }
    void vorletLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, isVorlet);
        QCOMPARE(URLUtils::isVorletLink(link), isVorlet);
    }

    void uuidText_data()
    {
        QTest::addColumn<QString>("braced");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << u"{00000000-0000-0000-0000-000000000000}"_s << u"00000000-0000-0000-0000-000000000000"_s;
        // Each hex digit appears twice, once as the high and once as the low half of a byte.
        QTest::newRow("every digit") << u"{fedcba98-7654-3210-0123-456789abcdef}"_s << u"FEDCBA98-7654-3210-0123-456789ABCDEF"_s;
        QTest::newRow("mixed") << u"{5f0c2a8e-3b1d-4c6e-9a7f-0123456789ab}"_s << u"5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB"_s;
    }

    void uuidText()
    {
        QFETCH(QString, braced);
        QFETCH(QString, text);
        const QUuid uuid = QUuid::fromString(braced);
        QCOMPARE(JSONCoder::encodeUuid(uuid), text);
        QCOMPARE(JSONCoder::uuidFromString(text), uuid);
    }

    void sharedJsonForm()
    {
        const QJsonObject object{{u"id"_s, JSONCoder::encodeUuid(QUuid::fromString(u"{5f0c2a8e-3b1d-4c6e-9a7f-0123456789ab}"_s))},
                                 {u"archived"_s, false},
                                 {u"about"_s, u"a/b"_s},
                                 {u"created"_s, JSONCoder::encodeDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC))},
                                 {u"data"_s, JSONCoder::encodeData("\x00\x01"_ba)}};
        const QByteArray bytes = JSONCoder::encode(object);
        QVERIFY(!bytes.contains("\\/"));
        QVERIFY(bytes.contains("\"a/b\""));
        // 8400 days from the start of 2001 to the start of 2024, times 86400 seconds.
        QVERIFY(bytes.contains("\"created\": 725760000"));
        QVERIFY(bytes.contains("5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB"));
        QVERIFY(bytes.indexOf("\"about\"") < bytes.indexOf("\"archived\""));
        QVERIFY(bytes.indexOf("\"archived\"") < bytes.indexOf("\"id\""));
        QVERIFY(bytes.contains('\n'));
        // 978307200 is the start of 2001 in Unix seconds, so the sum is 1704067200; the quarter
        // second must survive as 250 ms.
        QCOMPARE(JSONCoder::decodeDate(725760000.25)->toMSecsSinceEpoch(), (978307200LL + 725760000LL) * 1000 + 250);
        QVERIFY(!JSONCoder::decodeDate(u"2024-01-01T00:00:00Z"_s));
        // Past what milliseconds since 1970 can hold: refused, not wrapped around.
        QVERIFY(!JSONCoder::decodeDate(7.2576e23));
        QVERIFY(!JSONCoder::decodeDate(-1e300));
        QCOMPARE(*JSONCoder::decodeData(u"AAE="_s), "\x00\x01"_ba);
        // A space and an exclamation mark are outside the base64 alphabet. QByteArray's default
        // decoding would skip them; here the text is refused.
        QVERIFY(!JSONCoder::decodeData(u"not base64!"_s));
        QVERIFY(!JSONCoder::decodeUuid(u"5F0C2A8E3B1D4C6E9A7F0123456789AB"_s));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be found and linked.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
