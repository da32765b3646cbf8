/*
 * Renders one-line templates through a real Environment with the program's filter extension and
 * compares the text that comes out, so filter lookup, argument passing and value conversion are
 * tested along with the filters. The expected dates depend on state shared by the whole process,
 * the TZ variable and the default locale, which initTestCase sets; a slot that changes either puts
 * it back. The accent rows are judged in two ways: by exact text where the result is fixed,
 * otherwise by measuring contrast and hue.
 */
#include <render/accentcolor.h>
#include <render/templatefilterextension.h>

#include <templating/environment.h>

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;
using Vorlet::Templating::Environment;
using Vorlet::Templating::Value;
using Vorlet::Templating::ValueMap;

// The program's filters as page templates use them: by name, on values of every kind.
class TestTemplateFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The C library rereads TZ when tzset is called. An offset of five and a half hours also
        // makes a wrong zone visible in the minutes.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // The medium date forms take their wording from the default locale, so it is fixed instead
        // of following the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void filters_data()
    {
        const QUuid id(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
        // In Kolkata this instant is 02:35:09 on the next day, so a filter that forgot the
        // conversion would get the day wrong as well as the hour.
        const QDateTime date(QDate(2026, 3, 4), QTime(21, 5, 9), QTimeZone::utc());
        QTest::addColumn<QString>("source");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("expected");
        // A line break inside a paragraph becomes a br element, and the result reaches the page
        // unescaped.
        QTest::newRow("md2html-text") << u"{{ v|md2html }}"_s << Value(u"*a*\nb"_s) << u"<p><em>a</em><br />\nb</p>\n"_s;
        QTest::newRow("md2html-number-unchanged") << u"{{ v|md2html }}"_s << Value(42) << u"42"_s;
        QTest::newRow("md2html-raw-html-kept") << u"{{ v|md2html }}"_s << Value(u"<script>x()</script>"_s)
                                               << u"<script>x()</script>\n"_s;
        // The folder between the prefix and the file name is the id in upper case without braces.
        QTest::newRow("absolute-image-url") << u"{{ v|absoluteImageURL:\"https://s.example\",id }}"_s
                                            << Value(u"<img src=\"a.png\">"_s)
                                            << u"<img src=\"https://s.example/0F8FAD5B-D9CB-469F-A165-70867728950E/a.png\">"_s;
        // An id passed as text does not count as an id, even when spelled correctly, so the source
        // stays relative.
        QTest::newRow("absolute-image-url-id-as-text")
            << u"{{ v|absoluteImageURL:\"https://s.example\",\"0F8FAD5B-D9CB-469F-A165-70867728950E\" }}"_s
            << Value(u"<img src=\"a.png\">"_s) << u"<img src=\"a.png\">"_s;
        // Without an id the source is left alone, yet the HTML is still parsed and written anew:
        // names become lower case and the attribute gets quotes.
        QTest::newRow("absolute-image-url-one-argument") << u"{{ v|absoluteImageURL:\"https://s.example\" }}"_s
                                                         << Value(u"<IMG SRC=a.png>"_s) << u"<img src=\"a.png\">"_s;
        QTest::newRow("absolute-image-url-number") << u"{{ v|absoluteImageURL:\"p\",id }}"_s << Value(7) << u"7"_s;
        // A narrow no-break space, U+202F, stands before AM; an ordinary space would not match.
        QTest::newRow("formatDate") << u"{{ v|formatDate }}"_s << Value(date) << u"Mar 5, 2026, 2:35:09\u202FAM"_s;
        QTest::newRow("formatDateC") << u"{{ v|formatDateC }}"_s << Value(date) << u"2026-03-05T02:35:09+05:30"_s;
        QTest::newRow("ymd") << u"{{ v|ymd }}"_s << Value(date) << u"Mar 5, 2026"_s;
        QTest::newRow("mdyydot") << u"{{ v|mdyydot }}"_s << Value(date) << u"3.5.26"_s;
        QTest::newRow("rfc822") << u"{{ v|rfc822 }}"_s << Value(date) << u"Thu, 05 Mar 2026 02:35:09 +0530"_s;
        QTest::newRow("date-filter-on-text-unchanged") << u"{{ v|rfc822 }}|{{ v|ymd }}"_s << Value(u"soon"_s) << u"soon|soon"_s;
        // 3725 is 3600 + 120 + 5: one hour, two minutes and five seconds.
        QTest::newRow("hhmmss") << u"{{ v|hhmmss }}"_s << Value(3725) << u"01:02:05"_s;
        // The fraction is cut off, not rounded: 3725.9 still ends in 05.
        QTest::newRow("hhmmss-fractional-seconds") << u"{{ v|hhmmss }}"_s << Value(3725.9) << u"01:02:05"_s;
        // Text is not parsed as a number, even when it consists of digits; it counts as zero, like
        // the absent value below.
        QTest::newRow("hhmmss-text") << u"{{ v|hhmmss }}"_s << Value(u"3725"_s) << u"00:00:00"_s;
        QTest::newRow("hhmmss-absent") << u"{{ missing|hhmmss }}"_s << Value() << u"00:00:00"_s;
        QTest::newRow("escapejs") << u"{{ v|escapejs }}"_s << Value(u"a\r\n'"_s) << u"a\\u000D\\u000A\\u0027"_s;
        // The brackets make the empty result visible. A number gives nothing here, while escape
        // passes it through unchanged.
        QTest::newRow("escapejs-number-empty") << u"[{{ v|escapejs }}]"_s << Value(12) << u"[]"_s;
        // Ours replaces the engine's escape: numeric references, code points above 127 too.
        QTest::newRow("escape-replaces-built-in") << u"{{ v|escape }}"_s << Value(u"<a href='x'>é"_s)
                                                  << u"&#x3C;a href=&#x27;x&#x27;&#x3E;&#xE9;"_s;
        QTest::newRow("escape-number-unchanged") << u"{{ v|escape }}"_s << Value(5) << u"5"_s;
        QTest::newRow("built-ins-still-there") << u"{{ v|uppercase }}"_s << Value(u"ab"_s) << u"AB"_s;
    }

    void filters()
    {
        QFETCH(QString, source);
        QFETCH(Value, value);
        QFETCH(QString, expected);
        const Environment environment(Vorlet::Render::templateFilterExtension());
        // The id is a real QUuid, not text, which absoluteImageURL needs. No entry is called
        // "missing", so the row using that name tests an absent variable.
        const ValueMap context{{u"v"_s, value}, {u"id"_s, QUuid(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s)}};
        const auto text = environment.renderString(source, context);
        // The condition inside the message keeps error() from being called on a result that holds
        // text.
        QVERIFY2(text, qPrintable(text ? QString() : text.error().toString()));
        QCOMPARE(*text, expected);
    }

    // Texts already made are used again only for the same instant, pattern, locale and zone.
    void dateTextsFollowTheLocaleAndTheZone()
    {
        // One environment serves the whole slot, so texts kept from earlier calls could show up in
        // later ones.
        const Environment environment(Vorlet::Render::templateFilterExtension());
        const QDateTime date(QDate(2026, 3, 4), QTime(21, 5, 9), QTimeZone::utc());
        const auto render = [&](const QString &source, const QDateTime &value) {
            // A failed rendering becomes a text that no comparison expects, so it is reported as a
            // plain mismatch.
            return environment.renderString(source, ValueMap{{u"v"_s, value}}).value_or(u"(failed)"_s);
        };
        QCOMPARE(render(u"{{ v|ymd }} {{ v|formatDateC }}"_s, date), u"Mar 5, 2026 2026-03-05T02:35:09+05:30"_s);
        // Asks for the same thing again: a text that is reused must equal the one made first.
        QCOMPARE(render(u"{{ v|ymd }} {{ v|formatDateC }}"_s, date), u"Mar 5, 2026 2026-03-05T02:35:09+05:30"_s);
        // The same pattern for an instant one day later must not get the earlier text.
        QCOMPARE(render(u"{{ v|ymd }}"_s, date.addSecs(86400)), u"Mar 6, 2026"_s);

        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Only ymd follows the language; formatDateC has a fixed form and stays the same.
        QCOMPARE(render(u"{{ v|ymd }} {{ v|formatDateC }}"_s, date), u"05.03.2026 2026-03-05T02:35:09+05:30"_s);
        // Put back before the zone is changed, so that the next comparison differs from the first
        // in the zone alone.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

        qputenv("TZ", "UTC");
        tzset();
        QTest::qWait(1100); // the zone is asked again after a second
        // In UTC the date falls back to 4 March, and a zero offset is written as Z, not as +00:00.
        QCOMPARE(render(u"{{ v|ymd }} {{ v|formatDateC }}"_s, date), u"Mar 4, 2026 2026-03-04T21:05:09Z"_s);
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // Waits again so that the slots that follow do not meet the UTC zone still being
        // remembered.
        QTest::qWait(1100);
        QCOMPARE(render(u"{{ v|ymd }}"_s, date), u"Mar 5, 2026"_s);
    }

    void extensionIsSharedAndComplete()
    {
        const auto first = Vorlet::Render::templateFilterExtension();
        // Compares addresses: repeated calls hand out one shared object, not equal copies.
        QCOMPARE(first.get(), Vorlet::Render::templateFilterExtension().get());
        for (const QString &name : {u"md2html"_s, u"absoluteImageURL"_s, u"formatDate"_s, u"formatDateC"_s, u"ymd"_s,
                                    u"mdyydot"_s, u"hhmmss"_s, u"rfc822"_s, u"escapejs"_s, u"escape"_s})
            QVERIFY2(first->find(name), qPrintable(name));
    }

    // The user's accent as text on a page: lightened on a dark page and darkened on a light one
    // only as far as the text contrast asks, with its hue kept; one that already reads well
    // stays as it is; anything else gives nothing. Without an argument the page is the
    // scheme's own surface.
    void schemeAccent_data()
    {
        // Holds the filter with its argument, if it has one; "p" is the context variable that
        // schemeAccent fills from the page column.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected"); // "moved": a new colour is expected
        const QString dark = u"darkSchemeAccent:p"_s;
        QTest::newRow("dark-blue") << dark << u"#1f3a93"_s << u"#17191b"_s << u"moved"_s;
        // The short form #800 means #880000.
        QTest::newRow("dark-red-short-form") << dark << u"#800"_s << u"#17191b"_s << u"moved"_s;
        QTest::newRow("orange-on-card") << dark << u"#c2410c"_s << u"#1a1d21"_s << u"moved"_s;
        QTest::newRow("orange-on-masthead") << dark << u"#c2410c"_s << u"#15171a"_s << u"moved"_s;
        QTest::newRow("grey") << dark << u"#333333"_s << u"#17191b"_s << u"moved"_s;
        QTest::newRow("black") << dark << u"#000000"_s << u"#17191b"_s << u"moved"_s;
        // An accent that is readable already keeps its colour but is written in lower case.
        QTest::newRow("already-readable") << dark << u"#FFCC00"_s << u"#17191b"_s << u"#ffcc00"_s;
        QTest::newRow("css-name") << dark << u"blue"_s << u"#17191b"_s << QString();
        // Starts like a valid colour but goes on with other CSS. The whole text must match, so
        // nothing of it reaches the style sheet.
        QTest::newRow("style-break") << dark << u"#fff; } body { display: none"_s << u"#17191b"_s << QString();
        QTest::newRow("empty") << dark << QString() << u"#17191b"_s << QString();
        // Rows without an argument need the filter's own default surface in the page column,
        // because schemeAccent measures the contrast against that column.
        const QString darkSurface = QString::fromUtf16(Vorlet::Render::AccentColor::darkSchemeSurface);
        const QString lightSurface = QString::fromUtf16(Vorlet::Render::AccentColor::lightSchemeSurface);
        QTest::newRow("navy-on-dark-surface") << u"darkSchemeAccent"_s << u"#1f3a93"_s << darkSurface << u"moved"_s;
        QTest::newRow("yellow-on-light-surface") << u"lightSchemeAccent"_s << u"#ffd60a"_s << lightSurface << u"moved"_s;
        QTest::newRow("white-on-light-surface") << u"lightSchemeAccent"_s << u"#ffffff"_s << lightSurface << u"moved"_s;
        QTest::newRow("navy-on-light-surface") << u"lightSchemeAccent"_s << u"#1F3A93"_s << lightSurface << u"#1f3a93"_s;
        QTest::newRow("light-css-name") << u"lightSchemeAccent"_s << u"red"_s << lightSurface << QString();
    }

    void schemeAccent()
    {
        QFETCH(QString, filter);
        QFETCH(QString, accent);
        QFETCH(QString, page);
        QFETCH(QString, expected);
        const Environment environment(Vorlet::Render::templateFilterExtension());
        const auto text = environment.renderString(u"{{ v|"_s + filter + u" }}"_s,
                                                   ValueMap{{u"v"_s, Value(accent)}, {u"p"_s, Value(page)}});
        QVERIFY2(text, qPrintable(text ? QString() : text.error().toString()));
        // Rows with a fixed result end here; the measurements below apply only to colours that had
        // to change.
        if (expected != u"moved"_s) {
            QCOMPARE(*text, expected);
            return;
        }
        using namespace Vorlet::Render::AccentColor;
        // Settles the form first, as the slices taken below rely on six hexadecimal digits.
        QVERIFY(QRegularExpression(u"^#[0-9a-f]{6}$"_s).match(*text).hasMatch());
        // Guards the table: a row whose accent was readable from the start would prove nothing
        // about moving it.
        QVERIFY2(contrastRatio(accent, page).value() < textContrast, "the row's accent must need the change");
        const double reached = contrastRatio(*text, page).value();
        // The upper bound checks that the colour moved no further than needed: at most 0.3 above
        // the required ratio.
        QVERIFY2(reached >= textContrast && reached < textContrast + 0.3, qPrintable(*text + u' ' + QString::number(reached)));
        // The same hue (and no colour at all for a grey).
        const auto hue = [](const QString &hex) {
            // Gives the hue as an angle in radians: pure red gives 0 and pure green a third of a
            // turn. Adding the same amount to all channels, or scaling them all, leaves the angle
            // unchanged, so lightening and darkening do not disturb it.
            const int r = hex.mid(1, 2).toInt(nullptr, 16), g = hex.mid(3, 2).toInt(nullptr, 16), b = hex.mid(5, 2).toInt(nullptr, 16);
            return std::atan2(std::sqrt(3.0) * (g - b), 2.0 * r - g - b);
        };
        // Doubles each digit of the short form, #800 to #880000, because the slices read two
        // digits per channel.
        const QString full = accent.size() == 4 ? u"#"_s + accent[1] + accent[1] + accent[2] + accent[2] + accent[3] + accent[3]
                                                : accent;
        const bool grey = full.mid(1, 2) == full.mid(3, 2) && full.mid(3, 2) == full.mid(5, 2);
        // A grey has no hue, since both arguments of atan2 are zero, so its channels are compared
        // with each other instead. For other colours 0.05 radians, about three degrees, leaves
        // room for rounding to whole channel values.
        if (grey)
            QVERIFY(text->mid(1, 2) == text->mid(3, 2) && text->mid(3, 2) == text->mid(5, 2));
        else
            QVERIFY2(std::abs(hue(*text) - hue(full)) < 0.05, qPrintable(*text));
    }
};

QTEST_GUILESS_MAIN(TestTemplateFilters)
#include "tst_templatefilters.moc"
