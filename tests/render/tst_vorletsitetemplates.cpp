/*
 * Checks the bundled templates through their files, their colours and the code that lists them.
 * The first five tests start from VorletSiteTemplates::builtInTemplates(), a list that is built
 * once, and follow an entry's base folder to template.json, the pages and style.css; the last
 * three use small folders or values made on the spot. Contrast is measured twice: on the style
 * sheets' own values, and on a page rendered for a site with its own accent. Qt Test runs the
 * slots in the order they are declared, and the first one depends on that.
 */
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <render/accentcolor.h>
#include <render/pagedata.h>
#include <render/template.h>

#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QColor>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

using namespace Qt::StringLiterals;
using Vorlet::SiteTemplates::BuiltInTemplate;
using Vorlet::SiteTemplates::VorletSiteTemplates;

// The templates that ship with the application and the reading of a resource folder.
class TestVorletSiteTemplates : public QObject
{
    Q_OBJECT

private:
    // Creates the parent folder first, so a test can name A/template.json in an empty directory.
    // QVERIFY leaves just this helper when the file cannot be opened; the calling test goes on.
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private Q_SLOTS:
    // Has to stay the first test that asks for the built-in templates: the two messages below are
    // logged while the list is built, and an expected message that does not arrive fails the test.
    void shipsPlainAndTindrel()
    {
        QTest::ignoreMessage(QtInfoMsg, "Loading built in templates");
        QTest::ignoreMessage(QtInfoMsg, "Loaded 2 built in templates");
        // Two threads asking first get the one list, built once.
        const QList<BuiltInTemplate> *seen[2] = {};
        // The two threads write different elements of seen, so no lock is needed; wait() ends the
        // other thread before its result is read.
        QThread *other = QThread::create([&seen] { seen[1] = &VorletSiteTemplates::builtInTemplates(); });
        other->start();
        seen[0] = &VorletSiteTemplates::builtInTemplates();
        other->wait();
        delete other;
        // Compares addresses, not contents: two equal lists built separately would fail here.
        QCOMPARE(seen[0], seen[1]);

        const QList<BuiltInTemplate> &templates = *seen[0];
        QStringList names;
        for (const BuiltInTemplate &entry : templates)
            names << entry.name;
        QCOMPARE(names, (QStringList{u"Plain"_s, u"Tindrel"_s}));
        for (const BuiltInTemplate &entry : templates) {
            QVERIFY(entry.base);
            // The store finds a template's folder by its name.
            QCOMPARE(QFileInfo(*entry.base).fileName(), entry.name);
            QVERIFY(QFileInfo::exists(*entry.blogPath()));
            QVERIFY(QFileInfo(*entry.assetsPath()).isDir());
            // One expectation covers one message, so it is set again for each entry, before load()
            // logs it.
            QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Loading template at "_s + entry.name));
            const auto loaded = Vorlet::Render::Template::load(*entry.base);
            QVERIFY(loaded);
            QCOMPARE(loaded->name, entry.name);
            QCOMPARE(loaded->version, entry.version);
            for (const QString &page : {loaded->indexPath(), loaded->tagsPath(), loaded->archivePath(),
                                        loaded->blogSimplePath(), loaded->styleCSSPath()})
                QVERIFY2(QFileInfo::exists(page), qPrintable(page));
        }
    }

    // A library's copy of a built-in template is replaced when the built-in's build number is
    // higher: every change of a built-in's files comes with a higher build number. The files'
    // digest (template.json without its build number) is recorded here with the build number
    // it shipped under; a change of the files fails until the build number goes up and the new
    // digest is recorded.
    void buildNumberRisesWithTheFiles()
    {
        QFile recordFile(QStringLiteral(VORLET_TEST_DATA "/builtin-templates.json"));
        QVERIFY(recordFile.open(QIODevice::ReadOnly));
        const QJsonObject recorded = QJsonDocument::fromJson(recordFile.readAll()).object();
        // Matches the key with its number whatever the spacing, so that template.json can be
        // hashed as if its build were 0.
        static const QRegularExpression buildNumber(u"\"buildNumber\"\\s*:\\s*\\d+"_s);
        for (const BuiltInTemplate &entry : VorletSiteTemplates::builtInTemplates()) {
            QStringList files;
            QDirIterator it(*entry.base, QDir::Files, QDirIterator::Subdirectories);
            // Relative paths keep the digest the same wherever the templates are installed.
            while (it.hasNext())
                files.append(QDir(*entry.base).relativeFilePath(it.next()));
            // QDirIterator promises no order, and the digest depends on it.
            files.sort();
            QCryptographicHash digest(QCryptographicHash::Sha256);
            for (const QString &name : std::as_const(files)) {
                QFile file(QDir(*entry.base).filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QByteArray bytes = file.readAll();
                // The name is relative, so this is the top-level description alone. A build going
                // from 9 to 10 leaves the digest as it was.
                if (name == u"template.json"_s)
                    bytes = QString::fromUtf8(bytes).replace(buildNumber, u"\"buildNumber\": 0"_s).toUtf8();
                // The name and the size, each closed by a zero byte, mark where one file ends and
                // the next begins. Without them a file "a" holding "bc" and a file "ab" holding
                // "c" would feed the same bytes. The size is taken after the build number was set
                // to 0, or going from 9 to 10 would still change it by one.
                digest.addData(QByteArray(name.toUtf8() + '\0' + QByteArray::number(bytes.size()) + '\0' + bytes));
            }
            const QString sha256 = QString::fromLatin1(digest.result().toHex());
            // A template with no record yields an empty object, hence an empty digest and build
            // -1. With a build number of 0 or more it then reaches the QFAIL below, which asks for
            // the record.
            const QJsonObject shipped = recorded.value(entry.name).toObject();
            const int shippedBuild = shipped.value(u"buildNumber"_s).toInt(-1);
            const int build = entry.buildNumber.value_or(-1);
            // With unchanged files the build number has to match as well, so raising it alone also
            // needs a new record.
            if (shipped.value(u"sha256"_s).toString() == sha256) {
                QVERIFY2(build == shippedBuild, qPrintable(entry.name + u": files unchanged, record its build number "_s
                                                           + QString::number(build)));
                continue;
            }
            // Changed files take two steps. With build 7 recorded, an entry still at 7 stops here;
            // raised to 8 it passes and reaches the QFAIL below, which prints the digest to
            // record. The test passes again when both values are in the JSON file.
            QVERIFY2(build > shippedBuild,
                     qPrintable(entry.name + u"'s files changed since build "_s + QString::number(shippedBuild)
                                + u": raise its buildNumber, then record the new build and sha256 "_s + sha256));
            QFAIL(qPrintable(entry.name + u": record build "_s + QString::number(build) + u" with sha256 "_s + sha256
                             + u" in tests/render/data/builtin-templates.json"_s));
        }
    }

    void everyPageKeyIsShown()
    {
        // Each key the renders and the site render give a page is read by a built-in template,
        // so what they do can be seen on a page.
        QString pages;
        // The pages of both templates go into one string, so a key that either of them uses is
        // enough.
        for (const BuiltInTemplate &entry : VorletSiteTemplates::builtInTemplates()) {
            QDirIterator files(*entry.base + u"/templates"_s, QDir::Files);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                pages += QString::fromUtf8(file.readAll());
            }
        }
        const QStringList keys{
            u"assets_prefix"_s, u"template_settings"_s, u"user_settings"_s, u"page_title"_s, u"build_timestamp"_s,
            u"style_css_sha256"_s, u"current_item_type"_s, u"custom_code_head"_s, u"custom_code_body_start"_s,
            u"custom_code_body_end"_s, u"page_description_html"_s, u"vorlet"_s, u"site_navigation"_s,
            u"has_avatar"_s, u"has_podcast"_s, u"vorlet_ipns"_s, u"article_id"_s, u"article"_s, u"article_type"_s,
            u"article_title"_s, u"article_summary"_s, u"content_html"_s, u"social_image_url"_s,
            u"page_description"_s, u"articles"_s, u"current_page"_s, u"total_pages"_s, u"next_page"_s,
            u"previous_page"_s, u"my_vorlet"_s, u"og_image_url"_s, u"has_podcast_cover_art"_s, u"tag_key"_s,
            u"tag_name"_s, u"tags"_s, u"tag_articles"_s, u"archive"_s, u"archive_sections"_s};
        for (const QString &key : keys) {
            // Looks for the key inside a tag: an opening {{ or {%, then no } or % before the key,
            // so plain page text does not count. The underscore is a word character to \b, so
            // article_id does not satisfy article, while article.title does.
            const QRegularExpression use(u"[{%][{%][^}%]*\\b"_s + key + u"\\b"_s);
            QVERIFY2(use.match(pages).hasMatch(), qPrintable(key));
        }
    }

    // Links against the page in both colour schemes, on the style sheets' own values: the light
    // scheme's accent is the one the page sets inline from the template's default setting, the
    // dark scheme keeps the sheet's own (WCAG AA for text: 4.5:1).
    void linkContrast_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QString>("background");
        for (const bool dark : {false, true}) {
            const QString scheme = dark ? u"dark"_s : u"light"_s;
            QTest::addRow("Plain-%s-links", qPrintable(scheme)) << u"Plain"_s << dark << u"accent"_s << u"background"_s;
            QTest::addRow("Tindrel-%s-links", qPrintable(scheme)) << u"Tindrel"_s << dark << u"accent"_s << u"paper"_s;
            QTest::addRow("Tindrel-%s-links-on-cards", qPrintable(scheme)) << u"Tindrel"_s << dark << u"accent"_s << u"card"_s;
            // On the chips the accent is the surface and on-accent the text.
            QTest::addRow("Tindrel-%s-tag-chips", qPrintable(scheme)) << u"Tindrel"_s << dark << u"on-accent"_s << u"accent"_s;
        }
    }
    void linkContrast()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, dark);
        QFETCH(QString, foreground);
        QFETCH(QString, background);
        QString base;
        for (const BuiltInTemplate &entry : VorletSiteTemplates::builtInTemplates())
            if (entry.name == templateName)
                base = *entry.base;
        QFile sheet(base + u"/assets/style.css"_s);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QString css = QString::fromUtf8(sheet.readAll());
        const qsizetype darkStart = css.indexOf(u"@media (prefers-color-scheme: dark)"_s);
        QVERIFY(darkStart > 0);
        // The first :root block is the light scheme; the dark block's values override it.
        const auto variables = [](QStringView block) {
            QMap<QString, QString> values;
            // Takes values of six hex digits. A variable written in another way is left out of the
            // map, and the contains() check further down reports it if a row asks for it.
            static const QRegularExpression variable(u"--([a-z-]+):\\s*(#[0-9a-fA-F]{6})"_s);
            for (auto it = variable.globalMatch(block); it.hasNext();) {
                const auto match = it.next();
                values.insert(match.captured(1), match.captured(2));
            }
            return values;
        };
        // Everything up to the first closing brace of the sheet counts as the light block, so
        // :root has to be the first rule.
        QMap<QString, QString> colours = variables(QStringView(css).left(css.indexOf(u'}')));
        // The page's inline accent applies to the light scheme only.
        QFile page(base + u"/templates/base.html"_s);
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The dark rows measure the sheet's own accent, which is right only while the page keeps
        // its inline accent out of the dark scheme; this exact text pins that.
        QVERIFY(page.readAll().contains("<style>@media not all and (prefers-color-scheme: dark) { :root { --accent:"));
        if (dark) {
            const QString darkBlock = css.mid(darkStart, css.indexOf(u'}', darkStart) - darkStart);
            const QMap<QString, QString> overrides = variables(darkBlock);
            // Names the dark block does not set keep their light value, as they do in the cascade.
            for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
                colours.insert(it.key(), it.value());
        } else {
            QFile description(base + u"/template.json"_s);
            QVERIFY(description.open(QIODevice::ReadOnly));
            const QJsonObject settings = QJsonDocument::fromJson(description.readAll()).object().value(u"settings"_s).toObject();
            // The template's default takes the place of the sheet's accent, then the two are
            // compared as text: the same colour in another letter case fails, and so does a
            // missing setting, which gives an empty string.
            colours.insert(u"accent"_s, settings.value(u"highlightColor"_s).toObject().value(u"defaultValue"_s).toString());
            QCOMPARE(colours.value(u"accent"_s), variables(QStringView(css).left(css.indexOf(u'}'))).value(u"accent"_s));
        }
        // Relative luminance, from 0 for black to 1 for white: each sRGB channel is made linear,
        // then weighted, green the most.
        const auto luminance = [](const QString &hex) {
            const QColor colour = QColor::fromString(hex);
            const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
        };
        QVERIFY2(colours.contains(foreground) && colours.contains(background), qPrintable(foreground + u' ' + background));
        const double a = luminance(colours.value(foreground));
        const double b = luminance(colours.value(background));
        // The lighter colour goes on top, so the order of the pair does not matter: black and
        // white give 1.05 / 0.05 = 21, equal colours give 1.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        qInfo("%s %s on %s: %.2f:1", qPrintable(colours.value(foreground)), qPrintable(foreground),
              qPrintable(colours.value(background)), ratio);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    // A site's own accent colour reaches both schemes: as chosen in the light one, and in the
    // dark one as a variant that still reads on the dark page and on Tindrel's cards.
    void userAccentInBothSchemes_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QStringList>("darkPages"); // the sheet's dark colours the links stand on
        QTest::newRow("Plain") << u"Plain"_s << QStringList{u"background"_s};
        QTest::newRow("Tindrel") << u"Tindrel"_s << QStringList{u"paper"_s, u"card"_s};
    }

    void userAccentInBothSchemes()
    {
        QFETCH(QString, templateName);
        QFETCH(QStringList, darkPages);
        // Test mode moves the standard locations away from the user's own, so it comes before the
        // code below that may ask for them.
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
        QTemporaryDir library;
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), library.path());
        QDir(library.path()).mkpath(u"Vorlet"_s);
        QString base;
        for (const BuiltInTemplate &entry : VorletSiteTemplates::builtInTemplates())
            if (entry.name == templateName)
                base = *entry.base;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^Loading template at "_s));
        const std::shared_ptr<const Vorlet::Render::Template> chosen = Vorlet::Render::Template::load(base);
        QVERIFY(chosen);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Vorlet::Model::MyVorletModel site(Vorlet::Model::newMyVorletRecord(QUuid::createUuid(), u"Site"_s, u"About"_s,
                                                                           u"k51site"_s, now, now, std::nullopt, templateName));
        site.setArticles({});
        // Its luminance is about 0.054, so even on pure black it reaches roughly 0.104 / 0.05 =
        // 2.1:1; passed on unchanged to the dark scheme, it would fail the check at the end.
        const QString accent = u"#1f3a93"_s; // a dark blue: unreadable on a dark page as it is
        QVERIFY(site.updateTemplateSettings({{u"accent_color"_s, accent}}));
        const Vorlet::Templating::ValueMap context{{u"vorlet"_s, Vorlet::Render::PageData::siteDocument(site.publicVorlet())},
                                                  {u"my_vorlet"_s, Vorlet::Render::PageData::ownSite(site)}};
        const auto html = chosen->renderIndex(context);
        QVERIFY2(html, qPrintable(html ? QString() : html.error().message + html.error().detail));
        QVERIFY(html->contains(u"@media not all and (prefers-color-scheme: dark) { :root { --accent: "_s + accent + u";"_s));
        // The captured colour is the one the page sets for the dark scheme. The pattern is strict:
        // lower-case hex digits and this exact spacing.
        const QRegularExpressionMatch dark =
            QRegularExpression(u"@media \\(prefers-color-scheme: dark\\) \\{ :root \\{ --accent: (#[0-9a-f]{6}); \\} \\}"_s).match(*html);
        QVERIFY2(dark.hasMatch(), qPrintable(*html));

        QFile sheet(base + u"/assets/style.css"_s);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QString css = QString::fromUtf8(sheet.readAll());
        const qsizetype darkStart = css.indexOf(u"@media (prefers-color-scheme: dark)"_s);
        const QString darkBlock = css.mid(darkStart, css.indexOf(u'}', darkStart) - darkStart);
        // One variant has to serve each listed surface: for Tindrel the same colour is measured on
        // paper and on card.
        for (const QString &page : darkPages) {
            const QRegularExpressionMatch colour = QRegularExpression(u"--"_s + page + u":\\s*(#[0-9a-fA-F]{6})"_s).match(darkBlock);
            QVERIFY2(colour.hasMatch(), qPrintable(page));
            const double ratio = Vorlet::Render::AccentColor::contrastRatio(dark.captured(1), colour.captured(1)).value();
            QVERIFY2(ratio >= 4.5, qPrintable(dark.captured(1) + u" on "_s + page + u": "_s + QString::number(ratio)));
        }
    }

    void readsOnlyTemplateFolders()
    {
        QTemporaryDir dir;
        // B is written first and also carries settings and generateArchive, so the checks below
        // show that the list is sorted and that further keys do no harm.
        write(dir.filePath(u"B/template.json"_s),
              R"({"name":"B","description":"d","author":"a","version":"2","buildNumber":4,"settings":{},"generateArchive":true})"_ba);
        write(dir.filePath(u"A/template.json"_s), R"({"name":"A","description":"d","author":"a","version":"1"})"_ba);
        // A file beside the folders is passed over, not taken as an error.
        write(dir.filePath(u"loose.txt"_s), "not a template");
        const auto read = VorletSiteTemplates::readTemplates(dir.path());
        QVERIFY(read);
        QCOMPARE(read->size(), 2);
        QCOMPARE(read->at(0).name, u"A"_s);
        QCOMPARE(read->at(0).buildNumber, std::nullopt);
        QCOMPARE(read->at(1).buildNumber, std::optional(4));
        QCOMPARE(read->at(1).base, std::optional(dir.filePath(u"B"_s)));
        // toJson() gives the five description fields and leaves out the base folder; settings and
        // generateArchive are not carried over either.
        QCOMPARE(toJson(read->at(1)),
                 QJsonDocument::fromJson(R"({"name":"B","description":"d","author":"a","version":"2","buildNumber":4})"_ba).object());
    }

    // One row each for a required field left out, a field of the wrong type and text that does not
    // parse. The build number may be absent, as folder A above shows, but as a string it is an
    // error.
    void brokenDescriptionFailsTheList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing-version") << R"({"name":"A","description":"d","author":"a"})"_ba;
        QTest::newRow("build-number-text") << R"({"name":"A","description":"d","author":"a","version":"1","buildNumber":"2"})"_ba;
        QTest::newRow("not-json") << "{"_ba;
    }

    void brokenDescriptionFailsTheList()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        write(dir.filePath(u"A/template.json"_s), json);
        write(dir.filePath(u"B/template.json"_s), R"({"name":"B","description":"d","author":"a","version":"1"})"_ba);
        // The valid B does not save the list: one bad description makes the whole reading fail
        // instead of giving a shorter list.
        QVERIFY(!VorletSiteTemplates::readTemplates(dir.path()));
    }

    void equalityCoversEveryField()
    {
        BuiltInTemplate a{u"A"_s, u"d"_s, u"a"_s, u"1"_s, 3, u"/x/A"_s};
        BuiltInTemplate b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The other fields are still equal, so the difference found below comes from base alone.
        b.base.reset();
        QVERIFY(a != b);
        // Paths hang off the base folder: without it the result is an empty optional, not a
        // relative path.
        QVERIFY(!b.blogPath());
    }
};

QTEST_GUILESS_MAIN(TestVorletSiteTemplates)
#include "tst_vorletsitetemplates.moc"
