/*
 * Calls the TextFilters and DateFormat functions directly, without a template engine, so a failure
 * here points at the text or date work itself. Each table slot ending in _data feeds the slot of
 * the same name, which makes one call and one exact comparison. The date slots depend on the
 * process-wide zone and default locale set in initTestCase, so a slot that changes the locale has
 * to restore it.
 */
#include <render/dateformat.h>
#include <render/textfilters.h>

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace Vorlet::Render;

// The text and date work of the template filters, on plain values.
class TestTextFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with a half-hour offset shows any mix-up of local and universal time.
        qputenv("TZ", "Asia/Kolkata");
        // Makes the C library take up the new value of TZ.
        tzset();
        // The medium date rows expect US English wording and would otherwise depend on the
        // machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void escapeHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // References are hexadecimal with upper-case digits. The apostrophe is escaped too, so the
        // result also fits in a single-quoted attribute.
        QTest::newRow("tag-with-apostrophes") << u"<a href='x'>"_s << u"&#x3C;a href=&#x27;x&#x27;&#x3E;"_s;
        QTest::newRow("quote-and-ampersand") << u"\"Tom & Jerry\""_s << u"&#x22;Tom &#x26; Jerry&#x22;"_s;
        QTest::newRow("plain-ascii-kept") << u"abc 123 /=;"_s << u"abc 123 /=;"_s;
        // Code points above 127 are escaped without leading zeros: E9, not 00E9.
        QTest::newRow("accented-no-padding") << u"é"_s << u"&#xE9;"_s;
        // Two UTF-16 units in the string form one code point, so there must be one reference and
        // not one per surrogate.
        QTest::newRow("astral-as-one-reference") << u"🎉"_s << u"&#x1F389;"_s;
        // e followed by a combining accent is one character: the e stays, the accent is escaped.
        QTest::newRow("combining-sequence") << u"e\u0301"_s << u"e&#x301;"_s;
        // CR LF is one character of two code points below 128: both are copied.
        QTest::newRow("crlf-copied") << u"a\r\nb"_s << u"a\r\nb"_s;
        // Half a surrogate pair has no code point of its own; the replacement character U+FFFD is
        // written in its place.
        QTest::newRow("lone-surrogate-replaced") << u"a"_s + QChar(0xD800) + u"b"_s << u"a&#xFFFD;b"_s;
        // Copied stretches and references alternate, and the final full stop checks that the text
        // after the last reference is not lost.
        QTest::newRow("mixed-runs") << u"x<y>z & é."_s << u"x&#x3C;y&#x3E;z &#x26; &#xE9;."_s;
        // The length counts, not a terminator: text after a NUL still comes through.
        QTest::newRow("nul-kept") << u"a"_s + QChar(0) + u"b"_s << u"a"_s + QChar(0) + u"b"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void escapeHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextFilters::escapeHtml(text), expected);
    }

    void escapeJs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each escaped character takes exactly four upper-case hexadecimal digits, padded with
        // zeros.
        QTest::newRow("cr-lf") << u"\r\n"_s << u"\\u000D\\u000A"_s;
        QTest::newRow("table-characters") << u"\\'\"><&=-;"_s
                                          << u"\\u005C\\u0027\\u0022\\u003E\\u003C\\u0026\\u003D\\u002D\\u003B"_s;
        // Older JavaScript treats these two as line ends, which would break a string literal
        // holding them unescaped.
        QTest::newRow("line-separators") << u"\u2028\u2029"_s << u"\\u2028\\u2029"_s;
        // The two ends of the control character range, 0 and 0x1F.
        QTest::newRow("nul-and-unit-separator") << QString(QChar(0)) + QChar(0x1F) << u"\\u0000\\u001F"_s;
        // Unlike escapeHtml, letters and symbols outside ASCII stay as they are, and so does the
        // slash.
        QTest::newRow("others-kept") << u"abc é 🎉 /"_s << u"abc é 🎉 /"_s;
    }

    void escapeJs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextFilters::escapeJs(text), expected);
    }

    void hhmmss_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"00:00:00"_s;
        QTest::newRow("one-hour-two-minutes-five") << qint64(3725) << u"01:02:05"_s;
        // Hours do not wrap into days and may take more than two digits: 360000 / 3600 is 100.
        QTest::newRow("hundred-hours") << qint64(360000) << u"100:00:00"_s;
        // 23 * 3600 + 59 * 60 + 59 is 86399, the largest value in which every field is full.
        QTest::newRow("just-under-a-day") << qint64(86399) << u"23:59:59"_s;
    }

    void hhmmss()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(TextFilters::hhmmss(seconds), expected);
    }

    void absoluteImageURL_data()
    {
        const QUuid id(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
        QTest::addColumn<QString>("html");
        // Prefix and id are separate optionals because either may be absent; the rows lacking an
        // id show that sources then stay unchanged.
        QTest::addColumn<std::optional<QString>>("prefix");
        QTest::addColumn<std::optional<QUuid>>("articleId");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> prefix = u"https://site.example"_s;
        // What a rewritten source starts with: prefix, slash, the id in upper case without braces,
        // slash.
        const QString folder = u"https://site.example/0F8FAD5B-D9CB-469F-A165-70867728950E/"_s;
        QTest::newRow("relative-made-absolute")
            << u"<p><img src=\"a.png\" alt=\"A\"></p>"_s << prefix << std::optional(id)
            << u"<p><img src=\""_s + folder + u"a.png\" alt=\"A\"></p>"_s;
        QTest::newRow("absolute-kept")
            << u"<img src=\"https://cdn.example/b.png\"><img src=\"http://x/c.png\">"_s << prefix << std::optional(id)
            << u"<img src=\"https://cdn.example/b.png\"><img src=\"http://x/c.png\">"_s;
        // Only lower-case schemes are recognised, so this address counts as relative and is
        // appended to the folder whole.
        QTest::newRow("scheme-check-is-case-sensitive")
            << u"<img src=\"HTTPS://x/c.png\">"_s << prefix << std::optional(id)
            << u"<img src=\""_s + folder + u"HTTPS://x/c.png\">"_s;
        QTest::newRow("inline-data-and-protocol-relative-kept")
            << u"<img src=\"data:image/gif;base64,R0lG\"><img src=\"//cdn.example/d.png\">"_s << prefix << std::optional(id)
            << u"<img src=\"data:image/gif;base64,R0lG\"><img src=\"//cdn.example/d.png\">"_s;
        // The leading slash is kept, so the result has two slashes in a row after the id.
        QTest::newRow("root-relative-prefixed")
            << u"<img src=\"/e.png\">"_s << prefix << std::optional(id) << u"<img src=\""_s + folder + u"/e.png\">"_s;
        // An image without a source gets one, added after its other attributes and holding just
        // the folder.
        QTest::newRow("missing-source-gets-folder")
            << u"<img alt=\"x\">"_s << prefix << std::optional(id) << u"<img alt=\"x\" src=\""_s + folder + u"\">"_s;
        // Nothing is rewritten without an id, but the HTML still passes through the parser: the
        // tag becomes lower case, br loses its slash and the open paragraph is closed.
        QTest::newRow("no-id-still-reserialised")
            << u"<P>One<br/>two &amp; <img src=a.png>"_s << prefix << std::optional<QUuid>()
            << u"<p>One<br>two &amp; <img src=\"a.png\"></p>"_s;
        QTest::newRow("no-arguments-unchanged-sources")
            << u"<img src=\"a.png\">"_s << std::optional<QString>() << std::optional<QUuid>()
            << u"<img src=\"a.png\">"_s;
        // Serialising follows the place of the text: a no-break space becomes a named reference,
        // script content is left raw, and quotes inside an attribute are escaped once it is
        // written with double quotes.
        QTest::newRow("text-escaping-and-raw-text")
            << u"<p>1 &lt; 2 \u00A0</p><script>if (a < b) x();</script><p title='say \"hi\"'>q</p>"_s << prefix
            << std::optional(id)
            << u"<p>1 &lt; 2 &nbsp;</p><script>if (a < b) x();</script><p title=\"say &quot;hi&quot;\">q</p>"_s;
        // Mixed-case SVG names such as viewBox and foreignObject must survive, although HTML names
        // are lowered.
        QTest::newRow("comments-and-svg-kept")
            << u"a<!-- c --><svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"_s << prefix
            << std::optional(id) << u"a<!-- c --><svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"_s;
        // The parser adds the tbody that HTML implies, so the output has an element the input
        // lacks.
        QTest::newRow("implied-elements-written")
            << u"<table><tr><td><img src=\"t.png\"></td></tr></table>"_s << prefix << std::optional(id)
            << u"<table><tbody><tr><td><img src=\""_s + folder + u"t.png\"></td></tr></tbody></table>"_s;
        QTest::newRow("nested-images-in-document-order")
            << u"<figure><img src=\"1.png\"><figcaption><img src=\"2.png\"></figcaption></figure>"_s
            << prefix << std::optional(id)
            << u"<figure><img src=\""_s + folder + u"1.png\"><figcaption><img src=\""_s + folder
                   + u"2.png\"></figcaption></figure>"_s;
    }

    void absoluteImageURL()
    {
        QFETCH(QString, html);
        QFETCH(std::optional<QString>, prefix);
        QFETCH(std::optional<QUuid>, articleId);
        QFETCH(QString, expected);
        QCOMPARE(TextFilters::absoluteImageURL(html, prefix, articleId), expected);
    }

    void dates_data()
    {
        // Either one of the two words that dates() recognises or, for all other rows, the pattern
        // itself.
        QTest::addColumn<QString>("kind");
        // Only the pattern rows pass this on; the medium forms take no locale argument.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // 2026-03-04 21:05:09 UTC is 2026-03-05 02:35:09 in Kolkata.
        QTest::newRow("iso-pattern-with-zone") << u"yyyy-MM-dd'T'HH:mm:ssZZZZZ"_s << QString()
                                               << u"2026-03-05T02:35:09+05:30"_s;
        // Single letters give no padding: month 3 and day 5, not 03 and 05.
        QTest::newRow("short-dots") << u"M.d.yy"_s << QString() << u"3.5.26"_s;
        // One Z writes the offset without a colon, +0530, where the five of the ISO row write
        // +05:30.
        QTest::newRow("rfc822-english") << u"EEE, dd MMM yyyy HH:mm:ss Z"_s << u"en_US_POSIX"_s
                                        << u"Thu, 05 Mar 2026 02:35:09 +0530"_s;
        QTest::newRow("medium-date") << u"medium-date"_s << QString() << u"Mar 5, 2026"_s;
        QTest::newRow("medium-date-time") << u"medium"_s << QString() << u"Mar 5, 2026, 2:35:09\u202FAM"_s;
    }

    void dates()
    {
        QFETCH(QString, kind);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const QDateTime date(QDate(2026, 3, 4), QTime(21, 5, 9), QTimeZone::utc());
        // The word "medium" and its longer form are tested before the fallback, which would
        // otherwise read them as patterns.
        if (kind == u"medium-date"_s)
            QCOMPARE(DateFormat::mediumDate(date), expected);
        else if (kind == u"medium"_s)
            QCOMPARE(DateFormat::mediumDateTime(date), expected);
        else
            QCOMPARE(DateFormat::pattern(date, kind, locale), expected);
    }

    void rfc822IgnoresTheUsersLanguage()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime date(QDate(2026, 3, 4), QTime(21, 5, 9), QTimeZone::utc());
        // The locale passed in has to win over the German default: day and month names in feed
        // dates must be English.
        QCOMPARE(DateFormat::pattern(date, u"EEE, dd MMM yyyy HH:mm:ss Z"_s, u"en_US_POSIX"_s),
                 u"Thu, 05 Mar 2026 02:35:09 +0530"_s);
        // Proves that the German default was in force, without which the comparison above would
        // show nothing.
        QCOMPARE(DateFormat::mediumDate(date), u"05.03.2026"_s);
        // Restored for the slots that run later in the same process.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

QTEST_GUILESS_MAIN(TestTextFilters)
#include "tst_textfilters.moc"
