/*
 * Checks parseJson from two sides, each with its own table of texts. For well-formed texts Qt's
 * own parser supplies the expected value, so none is written out here; malformed texts and those
 * beyond the limits must come back as a failed Result with the Parse code.
 */
#include <model/jsonparser.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

class TestJsonParser final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Whatever the platform parser accepts, this one reads to the same value.
    void sameValuesAsThePlatform_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("record") << R"({"b":[1,-2.5e3,0.125,true,false,null],"a":{"x":"y"},"c":""})"_ba;
        // Doubled backslashes leave the escapes for the parser to decode; the surrogate pair must
        // join into one character, and the escaped NUL must not cut the string short.
        QTest::newRow("escapes") << "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"\\u00e9\\u4e2d\", \"\\ud83d\\ude00\", \"x\\u0000y\"]"_ba;
        QTest::newRow("utf8") << "[\"Crème brûlée 東京 😀\"]"_ba;
        QTest::newRow("whitespace") << " \n\t{ \"a\" :\r\n [ ] , \"b\" : { } }\n"_ba;
        QTest::newRow("repeated-key") << R"({"a":1,"a":2})"_ba;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; 5E-324 rounds to the smallest
        // positive double.
        QTest::newRow("big-numbers") << R"([9007199254740993, 1e308, -0, 5E-324])"_ba;
        QTest::newRow("nested") << QByteArray(100, '[') + QByteArray(100, ']');
    }
    void sameValuesAsThePlatform()
    {
        QFETCH(QByteArray, json);
        QJsonParseError error;
        const QJsonDocument expected = QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const Vorlet::Result<QJsonValue> value = parseJson(json);
        QVERIFY2(value, qPrintable(value ? QString() : value.error().detail));
        // QJsonDocument gives its root as an object or an array only, so the table has no bare
        // strings or numbers at the root.
        const QJsonValue platform = expected.isObject() ? QJsonValue(expected.object()) : QJsonValue(expected.array());
        QCOMPARE(*value, platform);
    }

    void refusesWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("trailing-comma") << R"({"a":1,})"_ba;
        QTest::newRow("single-quotes") << "{'a':1}"_ba;
        QTest::newRow("unquoted-key") << R"({a:1})"_ba;
        QTest::newRow("garbage-after") << R"({"a":1} x)"_ba;
        QTest::newRow("unterminated-string") << "[\"abc"_ba;
        QTest::newRow("raw-newline-in-string") << "[\"a\nb\"]"_ba;
        QTest::newRow("bad-escape") << "[\"\\x41\"]"_ba;
        QTest::newRow("short-unicode-escape") << "[\"\\u12\"]"_ba;
        QTest::newRow("leading-zero") << "[01]"_ba;
        QTest::newRow("bare-dot") << "[1.]"_ba;
        QTest::newRow("plus-sign") << "[+1]"_ba;
        QTest::newRow("nan") << "[NaN]"_ba;
        QTest::newRow("truncated-word") << "[tru]"_ba;
        QTest::newRow("missing-colon") << R"({"a" 1})"_ba;
        // Balanced and otherwise valid; refused for its depth alone, while 100 levels are accepted
        // above.
        QTest::newRow("too-deep") << QByteArray(600, '[') + QByteArray(600, ']');
        // Well-formed, but beyond the largest double, about 1.8e308, and not turned into infinity.
        QTest::newRow("number-out-of-range") << "[1e999]"_ba;
    }
    void refusesWhatIsNotJson()
    {
        QFETCH(QByteArray, json);
        const Vorlet::Result<QJsonValue> value = parseJson(json);
        QVERIFY(!value);
        QCOMPARE(value.error().code, Vorlet::ErrorCode::Parse);
    }
};

QTEST_GUILESS_MAIN(TestJsonParser)
#include "tst_jsonparser.moc"
