// The site settings' copies: the domain check, the whole-number rule of the project ids and
// what OK writes into the site record (trims, the author name, empty texts kept).

#include <views/sheets/sitesettingsstate.h>

#include <model/myvorletrecord.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Views;

// Checks the rules between what is typed in the settings sheet and what the site record keeps,
// with no widget built. The table-driven tests call the static helpers of SiteSettingsState one
// text at a time: domains, whole numbers and the note under the highlight colour. The others
// follow a state object, filled by fromRecord or takeTemplateSettings, then edited, then read back
// or written out by applyTo. Much of it turns on telling an absent optional from one that holds an
// empty text.
class TestSiteSettingsState final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void domainCheck_data()
    {
        // Column names are matched as strings at run time with the variable names in QFETCH, and
        // the types must agree too, so rename or retype both together.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("valid");
        // Blank counts as valid because a site may have no domain; domainForRecord turns such a
        // text into an empty value, not a refusal.
        QTest::newRow("empty") << u""_s << true;
        QTest::newRow("spaces-only") << u"   "_s << true;
        QTest::newRow("plain") << u"example.com"_s << true;
        QTest::newRow("spaces-around") << u"  blog.example.org  "_s << true;
        QTest::newRow("upper-case") << u"Example.COM"_s << true;
        QTest::newRow("hyphen") << u"my-site.eth"_s << true;
        QTest::newRow("five-letter-end") << u"site.store"_s << true;
        QTest::newRow("https-scheme") << u"https://example.com"_s << false;
        QTest::newRow("http-scheme") << u"http://example.com"_s << false;
        QTest::newRow("trailing-slash") << u"example.com/"_s << false;
        QTest::newRow("no-dot") << u"localhost"_s << false;
        QTest::newRow("six-letter-end") << u"site.travel"_s << true;
        QTest::newRow("long-top-level") << u"blog.photography"_s << true;
        QTest::newRow("punycode") << u"xn--bcher-kva.ch"_s << true;
        QTest::newRow("punycode-top-level") << u"example.xn--p1ai"_s << true;
        QTest::newRow("double-hyphen-inside") << u"a--b.example.com"_s << true;
        QTest::newRow("beyond-ascii") << u"bücher.de"_s << true;
        QTest::newRow("digits-label") << u"123.example.com"_s << true;
        // A DNS label holds at most 63 characters; this row and the next sit on either side of
        // that limit.
        QTest::newRow("label-of-63") << QString(QString(63, u'a') + u".com"_s) << true;
        QTest::newRow("label-of-64") << QString(QString(64, u'a') + u".com"_s) << false;
        // Four labels of 63 with their dots make 256 characters, and "com" brings it to 259. No
        // single label is too long, so only the limit on the total length can refuse it.
        QTest::newRow("longer-than-253") << QString(QString(QString(63, u'a') + u'.').repeated(4) + u"com"_s) << false;
        QTest::newRow("leading-hyphen") << u"-a.com"_s << false;
        QTest::newRow("trailing-hyphen") << u"a-.com"_s << false;
        QTest::newRow("underscore") << u"a_b.com"_s << false;
        QTest::newRow("digits-top-level") << u"10.0.0.1"_s << false;
        QTest::newRow("one-letter-top-level") << u"example.c"_s << false;
        QTest::newRow("trailing-dot") << u"example.com."_s << false;
        QTest::newRow("space-inside") << u"my site.com"_s << false;
        QTest::newRow("double-dot") << u"a..com"_s << false;
        // Both halves are valid domains by themselves, so this row fails if the check matches line
        // by line instead of against the entire text.
        QTest::newRow("newline-inside") << u"a.com\nb.com"_s << false;
    }

    void domainCheck()
    {
        QFETCH(QString, domain);
        QFETCH(bool, valid);
        QCOMPARE(SiteSettingsState::isValidDomain(domain), valid);
    }

    // What the record keeps: a name beyond ASCII in its IDNA form, an ASCII one as typed.
    void domainForRecord_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("beyond-ascii") << u" bücher.de "_s << std::optional<QString>(u"xn--bcher-kva.de"_s);
        QTest::newRow("ascii") << u"Blog.Photography"_s << std::optional<QString>(u"Blog.Photography"_s);
        // An optional holding an empty text means "no domain", which may be stored. The next row's
        // optional without a value means the text was refused. Merging the two would make a
        // cleared field look like a mistake.
        QTest::newRow("empty") << u" "_s << std::optional<QString>(QString());
        QTest::newRow("refused") << u"https://bücher.de"_s << std::optional<QString>();
    }

    void domainForRecord()
    {
        QFETCH(QString, domain);
        QFETCH(std::optional<QString>, stored);
        QCOMPARE(SiteSettingsState::domainForRecord(domain), stored);
    }

    // Unlike domains, numbers are not trimmed: one stray space makes the text no number at all.
    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::newRow("plain") << u"42"_s << std::optional<qint64>(42);
        QTest::newRow("plus-sign") << u"+7"_s << std::optional<qint64>(7);
        QTest::newRow("minus-sign") << u"-3"_s << std::optional<qint64>(-3);
        QTest::newRow("empty") << u""_s << std::optional<qint64>();
        QTest::newRow("letter") << u"4a"_s << std::optional<qint64>();
        QTest::newRow("space-inside") << u"4 2"_s << std::optional<qint64>();
        QTest::newRow("leading-space") << u" 42"_s << std::optional<qint64>();
        // QString::toLongLong ignores surrounding whitespace, and a pattern ending in $ also
        // matches before a final newline, so either one alone would let this text through as 42.
        QTest::newRow("trailing-newline") << u"42\n"_s << std::optional<qint64>();
        // Twenty nines exceed the largest qint64, about 9.22e18; the result must be absent, not
        // wrapped or clamped.
        QTest::newRow("beyond-64-bits") << u"99999999999999999999"_s << std::optional<qint64>();
    }

    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, number);
        QCOMPARE(SiteSettingsState::wholeNumber(text), number);
    }

    void okWritesWithItsRules()
    {
        Model::MyVorletRecord site = Model::newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, u"About"_s, u"k51x"_s,
                                                              QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                              std::nullopt, u"Plain"_s);
        // Set before fromRecord, so that the state starts with the same author name and the first
        // applyTo has no change to make there.
        site.authorName = u"Ann"_s;
        SiteSettingsState state = SiteSettingsState::fromRecord(site);
        QCOMPARE(state.plausibleAPIServer, Model::defaultPlausibleAPIServer());
        QVERIFY(state.prewarmNewPost);
        // Edits stay in the state until applyTo; the record is untouched up to then.
        state.name = u"   "_s; // a name of spaces keeps the old one
        state.about = u"  Walks \n"_s;
        state.domain = u" Example.com "_s;
        state.plausibleDomain = u" example.com "_s;
        state.plausibleAPIKey = u" key "_s; // kept as typed
        state.mastodonUsername = u" @ann "_s;
        state.juiceboxProjectID = u"+12"_s;
        state.juiceboxProjectIDGoerli = u"x"_s;
        state.applyTo(site);
        QCOMPARE(site.name, u"Notes"_s);
        QCOMPARE(site.about, u"Walks"_s);
        // Trimmed, but the capital stays: an ASCII domain isn't lowered on its way into the
        // record.
        QCOMPARE(site.domain, std::optional<QString>(u"Example.com"_s));
        QCOMPARE(site.authorName, std::optional<QString>(u"Ann"_s)); // unchanged, left alone
        QCOMPARE(site.plausibleDomain, std::optional<QString>(u"example.com"_s));
        QCOMPARE(site.plausibleAPIKey, std::optional<QString>(u" key "_s));
        QCOMPARE(site.mastodonUsername, std::optional<QString>(u"@ann"_s));
        // Null and empty QStrings compare equal, so this tells a present value from an absent one,
        // not which kind of empty text is held.
        QCOMPARE(site.twitterUsername, std::optional<QString>(u""_s)); // empty, not absent
        QCOMPARE(site.juiceboxProjectID, std::optional<qint64>(12));
        // "x" is no whole number, so the id ends up absent, while "+12" above became 12.
        QCOMPARE(site.juiceboxProjectIDGoerli, std::optional<qint64>());

        // The same state and record go through applyTo again, so these steps build on the first:
        // the author goes from Ann to absent, then to Bo.
        state.authorName = QString(); // clearing makes it absent
        state.applyTo(site);
        QCOMPARE(site.authorName, std::optional<QString>());
        state.authorName = u" Bo "_s;
        state.applyTo(site);
        QCOMPARE(site.authorName, std::optional<QString>(u"Bo"_s));
    }

    void highlightColourDropsOpacity()
    {
        SiteSettingsState state;
        QCOMPARE(state.selectedColor, QColor(u"#F056C1"_s));
        state.takeTemplateSettings({{u"highlightColor"_s, u"#112233"_s}, {u"other"_s, u"1"_s}});
        QCOMPARE(state.selectedColor, QColor(u"#112233"_s));
        QCOMPARE(state.userSettings.value(u"other"_s), u"1"_s);
        // The alpha of 0x40 must not reach the stored text: red 10, green ab and blue ef give
        // #10ABEF, six digits in upper case.
        state.setHighlightColor(QColor(0x10, 0xab, 0xef, 0x40));
        QCOMPARE(state.userSettings.value(u"highlightColor"_s), u"#10ABEF"_s);
    }

    // The swatch shows the colour the site's pages use: what is stored (under the current name
    // or the one the templates once read), else the default the site's template declares.
    void swatchShowsThePageColour_data()
    {
        QTest::addColumn<Model::StringMap>("stored");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing-stored-template-default") << Model::StringMap() << true << u"#c2410c"_s;
        QTest::newRow("stored") << Model::StringMap{{u"highlightColor"_s, u"#1E7A3C"_s}} << true << u"#1E7A3C"_s;
        QTest::newRow("former-name") << Model::StringMap{{u"accent_color"_s, u"#123456"_s}} << true << u"#123456"_s;
        // With both names stored, highlightColor decides, whatever the order of the keys in the
        // map.
        QTest::newRow("current-name-wins")
            << Model::StringMap{{u"accent_color"_s, u"#123456"_s}, {u"highlightColor"_s, u"#654321"_s}} << true
            << u"#654321"_s;
        // With nothing stored and no template settings, the colour is the one a fresh state starts
        // with.
        QTest::newRow("no-template") << Model::StringMap() << false << u"#F056C1"_s;
    }
    void swatchShowsThePageColour()
    {
        QFETCH(Model::StringMap, stored);
        QFETCH(bool, declared);
        QFETCH(QString, shown);
        // Stays without a value for the row that declares no template, which differs from a
        // template that declares no settings.
        std::optional<QMap<QString, Render::TemplateSetting>> settings;
        if (declared)
            settings = QMap<QString, Render::TemplateSetting>{
                {u"highlightColor"_s, {u"Highlight Color"_s, u"color"_s, u"#c2410c"_s, QString()}}};
        SiteSettingsState state;
        state.takeTemplateSettings(stored, settings);
        // Compared as QColor, so the case of the hex digits doesn't matter here.
        QCOMPARE(state.selectedColor, QColor(shown));
        QCOMPARE(state.userSettings, stored); // nothing is written until the colour is changed
    }

    // Under the colour the sheet says how the pages show it where text in it would not read (no
    // colour reads on both light and dark pages): the colours it names are the ones that read
    // on the light and on the dark surfaces.
    void highlightNoteNamesThePagesColours_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("darker");
        QTest::addColumn<bool>("lighter");
        QTest::newRow("pale-yellow") << u"#ffd60a"_s << true << false;
        QTest::newRow("navy") << u"#1f3a93"_s << false << true;
        QTest::newRow("tindrel-orange-short-of-dark") << u"#C2410C"_s << false << true;
        // The three-digit form must be understood too, and one colour can need both changes,
        // giving two names in the note.
        QTest::newRow("mid-grey-short-form") << u"#888"_s << true << true;
        // QColor would accept this as a colour name, but the note is expected to stay empty for
        // it.
        QTest::newRow("no-colour") << u"orange"_s << false << false;
    }
    void highlightNoteNamesThePagesColours()
    {
        QFETCH(QString, colour);
        QFETCH(bool, darker);
        QFETCH(bool, lighter);
        const QString note = SiteSettingsState::highlightColorNote(colour);
        QCOMPARE(note.contains(u"darker on light pages"_s), darker);
        QCOMPARE(note.contains(u"lighter on dark backgrounds"_s), lighter);
        QCOMPARE(note.isEmpty(), !darker && !lighter);
        // Group 1 says which way the colour was shifted and so picks the surface below; group 2 is
        // the colour named, in six upper-case digits. Rewording the note means changing this
        // pattern as well.
        const QRegularExpression named(u"(darker|lighter) on [a-z ]+ \\((#[0-9A-F]{6})\\)"_s);
        int names = 0;
        for (auto it = named.globalMatch(note); it.hasNext(); ++names) {
            const QRegularExpressionMatch match = it.next();
            const QString surface = QString::fromUtf16(match.captured(1) == u"darker"_s
                                                           ? Render::AccentColor::lightSchemeSurface
                                                           : Render::AccentColor::darkSchemeSurface);
            // Measures the colour the note names, not the one passed in, against the surface it is
            // meant for.
            const double ratio = Render::AccentColor::contrastRatio(match.captured(2), surface).value();
            QVERIFY2(ratio >= Render::AccentColor::textContrast, qPrintable(match.captured(0)));
        }
        // Without this count, a note whose colours the pattern missed would pass, as the loop
        // would check nothing. The mid-grey row expects two names, the row without a colour none.
        QCOMPARE(names, int(darker) + int(lighter));
    }
};

// QColor is a plain value type and needs no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSiteSettingsState)
#include "tst_sitesettingsstate.moc"
