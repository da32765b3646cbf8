/*
 * Checks that JsonRecord gives the same results as the plain object route through JSONCoder and
 * Qt. The comparison is made at three depths: the whole value or error of a text, each kind of
 * field read through JsonReader, and records read from files. parseJson is tested beside it, since
 * a value must be accepted or refused alike alone and inside a record. The helpers at the top turn
 * a read and its failure into text, so that readers over different sources can be compared as
 * strings.
 */
#include <model/jsoncoder.h>
#include <model/jsonreader.h>
#include <model/jsonrecord.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace {

// One read of a field, written out with its outcome so that two readers can be compared.
using Read = std::function<QString(JsonReader &, const QString &)>;

// QDebug puts strings in quotes, so the text 1 and the number 1 come out different. The temporary
// stream ends with its statement, so the string is complete when returned.
template<typename T>
QString shown(const T &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// Overload resolution prefers this one for an optional, as the more specialised template. The bare
// word none cannot be mistaken for a string of that text, which would be in quotes.
template<typename T>
QString shown(const std::optional<T> &value)
{
    return value ? shown(*value) : u"none"_s;
}

// Six reads without a mode and eight with one, each of these in both modes, make 22 entries. The
// name beside each serves the failure message.
QList<std::pair<const char *, Read>> everyRead()
{
    using Mode = JsonReader::Mode;
    QList<std::pair<const char *, Read>> reads{
        {"requiredString", [](JsonReader &r, const QString &k) { return shown(r.requiredString(k)); }},
        {"requiredUuid", [](JsonReader &r, const QString &k) { return shown(r.requiredUuid(k)); }},
        {"requiredDate", [](JsonReader &r, const QString &k) { return shown(r.requiredDate(k)); }},
        {"requiredInteger", [](JsonReader &r, const QString &k) { return shown(r.requiredInteger(k)); }},
        {"isAbsent", [](JsonReader &r, const QString &k) { return shown(r.isAbsent(k)); }},
        {"contains", [](JsonReader &r, const QString &k) { return shown(r.contains(k)); }},
    };
    // The mode is captured by value because the lambdas are called after the loop variable is
    // gone.
    for (const Mode mode : {Mode::Strict, Mode::Forgiving}) {
        reads.append({
            {"optionalString", [mode](JsonReader &r, const QString &k) { return shown(r.optionalString(k, mode)); }},
            {"optionalBool", [mode](JsonReader &r, const QString &k) { return shown(r.optionalBool(k, mode)); }},
            {"optionalInteger", [mode](JsonReader &r, const QString &k) { return shown(r.optionalInteger(k, mode)); }},
            {"optionalDate", [mode](JsonReader &r, const QString &k) { return shown(r.optionalDate(k, mode)); }},
            {"optionalStringList", [mode](JsonReader &r, const QString &k) { return shown(r.optionalStringList(k, mode)); }},
            {"optionalStringMap", [mode](JsonReader &r, const QString &k) { return shown(r.optionalStringMap(k, mode)); }},
            {"optionalStringListMap", [mode](JsonReader &r, const QString &k) { return shown(r.optionalStringListMap(k, mode)); }},
            {"optionalArray", [mode](JsonReader &r, const QString &k) { return shown(r.optionalArray(k, mode)); }},
        });
    }
    return reads;
}

// The read has to come first, because a failure is not returned but left in the reader. The value
// stays in the text on failure too, so a differing fallback value also counts as a difference.
QString outcome(JsonReader &reader, const Read &read, const QString &key)
{
    const QString value = read(reader, key);
    return reader.failed() ? value + u" failed: "_s + reader.error().detail : value;
}

// The text around the content takes 24 bytes, 13 before and 11 after, so the result is length + 24
// bytes long; readsFiles relies on that number.
QByteArray recordWithContent(qsizetype length)
{
    return R"({"content": ")" + QByteArray(length, 'x') + R"(", "id": 7})";
}

} // namespace

class TestJsonRecord final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Whatever the text, a record is accepted or refused as JSONCoder::decodeObject does it, with
    // the same value or the same error.
    void sameOutcomeAsTheStrictParser_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("record") << R"({"b":[1,-2.5e3,0.125,true,false,null],"a":{"x":"y"},"c":"","d":{}})"_ba;
        QTest::newRow("escapes") << "{\"s\":[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"\\u00e9\\u4e2d\", \"\\ud83d\\ude00\", \"x\\u0000y\"]}"_ba;
        QTest::newRow("utf8") << "{\"Crème\":\"brûlée 東京 😀\"}"_ba;
        QTest::newRow("whitespace") << " \n\t{ \"a\" :\r\n [ ] , \"b\" : { } }\n"_ba;
        QTest::newRow("repeated-key") << R"({"a":1,"b":{"k":1,"k":2},"a":"last"})"_ba;
        QTest::newRow("numbers") << R"({"n":[9007199254740993, 9223372036854775807, 18446744073709551615, 1e308, -0, 5E-324, 12.0]})"_ba;
        QTest::newRow("beyond-64-bits") << R"({"n":123456789012345678901234567890})"_ba;
        QTest::newRow("bad-utf8") << "{\"a\":\"caf\xe9\"}"_ba;
        QTest::newRow("lone-surrogate") << R"({"a":"\ud800"})"_ba;
        // 300 and 600 levels lie on either side of the limit of 512 that keepsWhatARecordMayHold
        // pins down.
        QTest::newRow("nested-300") << "{\"a\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}";
        QTest::newRow("nested-600") << "{\"a\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}";
        QTest::newRow("array") << "[1]"_ba;
        QTest::newRow("string") << R"("a")"_ba;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("trailing-comma") << R"({"a":1,})"_ba;
        QTest::newRow("garbage-after") << R"({"a":1} x)"_ba;
        QTest::newRow("raw-newline-in-string") << "{\"a\":\"a\nb\"}"_ba;
        QTest::newRow("leading-zero") << R"({"a":01})"_ba;
        QTest::newRow("out-of-range") << R"({"a":1e999})"_ba;
        QTest::newRow("underflow") << R"({"a":{"b":[1e-400]}})"_ba;
        // Zero written with a far exponent is still zero, unlike 1e-400 in the row above, which is
        // a nonzero number too small for a double.
        QTest::newRow("zeros") << R"({"a":[0, -0, 0.0, -0.0, 0e5, 0E-400]})"_ba;
        QTest::newRow("byte-order-mark") << "\xef\xbb\xbf{}"_ba;
        QTest::newRow("form-feed-as-space") << "{\f}"_ba;
        // The length is given because a QByteArray built from the pointer alone would stop at the
        // NUL.
        QTest::newRow("nul-after") << QByteArray("{}\0", 3);
        QTest::newRow("below-int64") << R"({"a":-9223372036854775809})"_ba;
    }
    void sameOutcomeAsTheStrictParser()
    {
        QFETCH(QByteArray, json);
        const Vorlet::Result<QJsonObject> strict = JSONCoder::decodeObject(json);
        const Vorlet::Result<JsonRecord> record = JsonRecord::parse(json);
        // Once both are known to agree on success, testing one of them is enough to choose between
        // value and error.
        QCOMPARE(bool(record), bool(strict));
        if (strict)
            QCOMPARE(record->toObject(), *strict);
        else
            QCOMPARE(record.error(), strict.error());
    }

    // What a record may hold beyond what simdjson reads as it is, and what it may not: each value
    // read alone and as a member of a record (under a key with a backslash), or refused.
    void keepsWhatARecordMayHold_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QJsonValue>("expected"); // undefined: refused
        // Undefined marks refusal because JSON null is a value of its own and could be expected.
        const QJsonValue refused(QJsonValue::Undefined);
        // Builds the string from single UTF-16 units, since C++ does not allow a lone surrogate as
        // a universal character name in a literal. The list has no terminator, hence the explicit
        // size.
        const auto units = [](std::initializer_list<char16_t> list) {
            return QJsonArray{QString(reinterpret_cast<const QChar *>(std::data(list)), qsizetype(list.size()))};
        };
        QTest::newRow("bad-utf8") << "[\"caf\xe9\"]"_ba << QJsonValue(QJsonArray{u"caf\ufffd"_s});
        // E4 announces three bytes and only two come. Each becomes a replacement character of its
        // own, and the closing quote is not taken as the third byte.
        QTest::newRow("bad-utf8-before-a-quote") << "[\"\xe4\xb8\"]"_ba << QJsonValue(QJsonArray{u"\ufffd\ufffd"_s});
        QTest::newRow("bad-utf8-in-a-key") << "{\"k\xff\":1}"_ba << QJsonValue(QJsonObject{{u"k\ufffd"_s, 1}});
        QTest::newRow("bad-utf8-outside-strings") << "[1,\xff]"_ba << refused;
        QTest::newRow("lone-surrogates") << R"(["a\ud800b\udc00"])"_ba << QJsonValue(units({u'a', 0xd800, u'b', 0xdc00}));
        // Decoded in turn: a backslash, the lone D800, a backslash from 005c, then an escaped
        // backslash followed by the plain text u0041, and last a proper pair. Reading u0041 as an
        // escape would wrongly give A.
        QTest::newRow("lone-surrogate-and-backslashes")
            << R"(["\\\ud800\u005c\\u0041\ud83d\ude00"])"_ba
            << QJsonValue(units({u'\\', 0xd800, u'\\', u'\\', u'u', u'0', u'0', u'4', u'1', 0xd83d, 0xde00}));
        QTest::newRow("lone-surrogate-in-a-key") << R"({"\udc00":"\\"})"_ba
                                                 << QJsonValue(QJsonObject{{QString(QChar(0xdc00)), u"\\"_s}});
        // Keeping lone surrogates must not let a malformed escape through in the same string.
        QTest::newRow("lone-surrogate-and-bad-escape") << R"(["\ud800\x"])"_ba << refused;
        // The first two stay exact as qint64; the third does not fit one and becomes a double,
        // rounding to 2^64.
        QTest::newRow("integers-at-the-limits") << "[9223372036854775807,-9223372036854775808,18446744073709551615]"_ba
                                                << QJsonValue(QJsonArray{std::numeric_limits<qint64>::max(),
                                                                         std::numeric_limits<qint64>::min(),
                                                                         18446744073709551615.0});
        // Longer integers are read as the nearest double: the second, one below the qint64
        // minimum, lands on that minimum.
        QTest::newRow("integers-beyond-64-bits")
            << "[123456789012345678901234567890,-9223372036854775809,18446744073709551616]"_ba
            << QJsonValue(QJsonArray{1.2345678901234568e29, -9223372036854775808.0, 18446744073709551616.0});
        // 10^400 has no finite double, so it is refused, unlike the 30-digit integer above.
        QTest::newRow("integer-beyond-a-double") << "[1" + QByteArray(400, '0') + "]" << refused;
        QTest::newRow("long-integer-and-bad-utf8") << "{\"\xe9\":123456789012345678901234567890}"_ba
                                                   << QJsonValue(QJsonObject{{u"\ufffd"_s, 1.2345678901234568e29}});
        QTest::newRow("zeros") << "[0.0,0e-400,-0,0]"_ba << QJsonValue(QJsonArray{0.0, 0.0, 0, 0});
        // Half of the smallest double is about 2.47032822920623272e-324. This value lies just
        // above and rounds up; the next row lies just below, would round to zero, and is refused.
        QTest::newRow("smallest-double") << "[2.4703282292062328e-324]"_ba << QJsonValue(QJsonArray{5e-324});
        QTest::newRow("below-the-smallest-double") << "[2.4703282292062327e-324]"_ba << refused;
        QTest::newRow("underflow") << "[0,1e-400]"_ba << refused;
        // 1e-402 written out in digits: the refusal must not depend on an exponent being present.
        QTest::newRow("underflow-without-exponent") << "[0.0" + QByteArray(400, '0') + "1]" << refused;
        // An empty object wrapped in 510 arrays makes 511 levels alone and 512 as a member of the
        // record, the deepest accepted.
        QJsonValue nested = QJsonObject();
        for (int i = 0; i < 510; ++i)
            nested = QJsonArray{nested};
        // In the record one level more.
        QTest::newRow("512-levels") << QByteArray(510, '[') + "{}" + QByteArray(510, ']') << nested;
        // 513 levels alone already, so that parseJson refuses it without the record around it.
        QTest::newRow("513-levels") << QByteArray(512, '[') + "{}" + QByteArray(512, ']') << refused;
    }
    void keepsWhatARecordMayHold()
    {
        QFETCH(QByteArray, json);
        QFETCH(QJsonValue, expected);
        const Vorlet::Result<QJsonValue> value = parseJson(json);
        // In JSON the key is v with an escaped backslash, so it means the two characters that the
        // C++ literal below also spells. The lookup has to compare decoded keys.
        const Vorlet::Result<JsonRecord> record = JsonRecord::parse(R"({"v\\":)" + json + "}");
        QCOMPARE(bool(value), !expected.isUndefined());
        QCOMPARE(bool(record), !expected.isUndefined());
        if (!value) {
            QCOMPARE(value.error().message, u"The record is not valid JSON."_s);
            QCOMPARE(record.error().message, value.error().message);
            return;
        }
        QCOMPARE(*value, expected);
        QCOMPARE(record->toObject().value(u"v\\"_s), expected);
        QVERIFY(JsonReader(*record, u"test"_s).contains(u"v\\"_s));
    }

    // Every read of every kind of field gives the same value and the same failure from a parsed
    // record as from Qt's object of the same text.
    void readsAsFromTheObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Keys meet reads of the wrong kind as well as the right one: fractions, a number past
        // qint64, null, mixed lists, a UUID without dashes, and repeated keys at the top and
        // inside m.
        const QByteArray fields = R"("s":"text","n":12,"f":12.5,"g":12.0,"neg":-3,"big":18446744073709551615,
            "b":true,"z":null,"d":725760000.25,"l":["a","b"],"ml":["a",1],"m":{"k":"v","é":"w","k":"last"},
            "mm":{"k":1},"lm":{"k":["a"],"j":[]},"blm":{"k":"a"},"u":"5f0c2a8e-3b1d-4c6e-9a7f-0123456789ab",
            "uz":"00000000-0000-0000-0000-000000000000","ub":"5F0C2A8E3B1D4C6E9A7F0123456789AB",
            "o":{"x":[1,{"y":null}]},"dup":1,"dup":"two","café":"x")";
        QTest::newRow("fast") << "{" + fields + "}";
        // A lone surrogate makes the parse keep its escapes: the reader then reads its strings so.
        QTest::newRow("strict") << "{" + fields + R"(,"w":"\udc00"})";
    }
    void readsAsFromTheObject()
    {
        QFETCH(QByteArray, json);
        const Vorlet::Result<JsonRecord> record = JsonRecord::parse(json);
        const Vorlet::Result<QJsonObject> object = JSONCoder::decodeObject(json);
        QVERIFY(record && object);
        const QStringList keys{u"s"_s, u"n"_s, u"f"_s, u"g"_s, u"neg"_s, u"big"_s, u"b"_s, u"z"_s,
                               u"d"_s, u"l"_s, u"ml"_s, u"m"_s, u"mm"_s, u"lm"_s, u"blm"_s, u"u"_s,
                               u"uz"_s, u"ub"_s, u"o"_s, u"dup"_s, u"café"_s, u"missing"_s};
        for (const auto &[name, read] : everyRead()) {
            for (const QString &key : keys) {
                // New readers for each read, since a failure left from an earlier one would show
                // up in the next outcome.
                JsonReader fromRecord(*record, u"test"_s);
                JsonReader fromObject(*object, u"test"_s);
                const QString expected = outcome(fromObject, read, key);
                QVERIFY2(outcome(fromRecord, read, key) == expected,
                         qPrintable(QString::fromLatin1(name) + u"(\""_s + key + u"\") should be "_s + expected));
            }
        }
    }

    // Records parsed one after another on a thread each keep their own values.
    void recordsStayApart()
    {
        std::optional<Vorlet::Result<JsonRecord>> first = JsonRecord::parse(R"({"a":"first"})"_ba);
        const Vorlet::Result<JsonRecord> second = JsonRecord::parse(R"({"a":"second","b":2})"_ba);
        QVERIFY(*first && second);
        QCOMPARE(JsonReader(**first, u"test"_s).requiredString(u"a"_s), u"first"_s);
        // From here storage of the first record may be used again for the third; the second,
        // parsed in between, must not be touched by that.
        first.reset();
        const Vorlet::Result<JsonRecord> third = JsonRecord::parse(R"({"a":"third"})"_ba);
        QVERIFY(third);
        QCOMPARE(JsonReader(*second, u"test"_s).requiredString(u"a"_s), u"second"_s);
        QCOMPARE(JsonReader(*second, u"test"_s).requiredInteger(u"b"_s), 2);
        QCOMPARE(JsonReader(*third, u"test"_s).requiredString(u"a"_s), u"third"_s);
    }

    void readsFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("small") << recordWithContent(10) << true;
        // Exactly 4096 bytes, a common page size, so the text fills the page with no room behind
        // it. simdjson needs readable padding after its input.
        QTest::newRow("one-page") << recordWithContent(4096 - 24) << true;
        QTest::newRow("large") << recordWithContent(600 * 1024) << true; // beyond a thread's kept buffers
        QTest::newRow("not-json") << "{\"content\": x}"_ba << false;
    }
    void readsFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"record.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing writes out QFile's buffer; before that readFile could see a shorter file.
        file.close();
        const Vorlet::Result<JsonRecord> record = JsonRecord::readFile(path);
        QCOMPARE(bool(record), valid);
        if (!valid) {
            QCOMPARE(record.error().code, Vorlet::ErrorCode::Parse);
            QVERIFY(record.error().detail.startsWith(path + u": "_s));
            return;
        }
        JsonReader reader(*record, u"test"_s);
        QCOMPARE(reader.requiredString(u"content"_s).size(), bytes.size() - 24);
        QCOMPARE(reader.requiredInteger(u"id"_s), 7);
        QVERIFY(!reader.failed());
        // A file that is not there has a code of its own, apart from unreadable JSON.
        QCOMPARE(JsonRecord::readFile(dir.filePath(u"missing.json"_s)).error().code, Vorlet::ErrorCode::NotFound);
    }

    // A record file far larger than any the program writes (a sparse one here, 3 GiB that take
    // no room on the disk) is refused before it is read.
    void oversizedRecordsAreRefusedUnread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"huge.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{\"id\": 7") > 0);
        QVERIFY(file.resize(3LL * 1024 * 1024 * 1024));
        file.close();
        const Vorlet::Result<JsonRecord> record = JsonRecord::readFile(path);
        QVERIFY(!record);
        // Invalid and not Parse: the size is the reason for the refusal, though the text would not
        // parse either.
        QCOMPARE(record.error().code, Vorlet::ErrorCode::Invalid);
        QVERIFY(record.error().detail.startsWith(path));
    }

    // Whatever the platform parser accepts, this one reads to the same value.
    void sameValuesAsThePlatform_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("record") << R"({"b":[1,-2.5e3,0.125,true,false,null],"a":{"x":"y"},"c":""})"_ba;
        QTest::newRow("escapes") << "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"\\u00e9\\u4e2d\", \"\\ud83d\\ude00\", \"x\\u0000y\"]"_ba;
        QTest::newRow("utf8") << "[\"Crème brûlée 東京 😀\"]"_ba;
        QTest::newRow("whitespace") << " \n\t{ \"a\" :\r\n [ ] , \"b\" : { } }\n"_ba;
        QTest::newRow("repeated-key") << R"({"a":1,"a":2})"_ba;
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
        // The message may be evaluated even on success, so the error is read only when there is no
        // value.
        QVERIFY2(value, qPrintable(value ? QString() : value.error().detail));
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
        // Closed properly, so the depth, past 512, is the one reason to refuse it.
        QTest::newRow("too-deep") << QByteArray(600, '[') + QByteArray(600, ']');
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

// Needs no display: this main creates a QCoreApplication, without the GUI module.
QTEST_GUILESS_MAIN(TestJsonRecord)
#include "tst_jsonrecord.moc"
