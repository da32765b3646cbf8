// A site with hostile names (spaces, "#", "?", "%", "..", accents) in its name, tags, short names
// and file names, built through the application's own rebuild on both built-in templates and in
// both editions, read as a browser and a feed reader read it: every link, picture and sharing
// address of every page resolves to a file of the public folder, the feeds are valid RSS whose
// links and enclosures resolve, and the stored highlight colour reaches the light and the dark
// scheme of every page.

#include "linkcheck.h"

#include <editionrun.h>
#include <rendermedia/stdoutcapture.h>
#include <sitebuild/sitefixture.h>

#include <model/attachment.h>
#include <model/ipfsgateway.h>
#include <render/accentcolor.h>
#include <sitebuild/siterebuild.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestPublishedLinks final : public QObject
{
    Q_OBJECT

private:
    // The markup the composer writes for an attachment.
    static QString markup(const QString &name, Model::AttachmentType type)
    {
        return Model::Attachment(name, type).markup().value_or(QString());
    }

    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The article's site address without the trailing path: "https://host/".
    static QString siteBase(const QString &address)
    {
        return address.endsWith(u'/') ? address : address + u'/';
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void linksResolve_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("tindrelEdition");
        QTest::addColumn<bool>("withDomain"); // a domain of a newer ending and an avatar, else neither
        QTest::addColumn<QString>("colourKey");
        QTest::newRow("Plain-vorlet") << u"Plain"_s << false << true << u"highlightColor"_s;
        QTest::newRow("Plain-tindrel") << u"Plain"_s << true << false << u"accent_color"_s;
        QTest::newRow("Tindrel-vorlet") << u"Tindrel"_s << false << false << u"accent_color"_s;
        QTest::newRow("Tindrel-tindrel") << u"Tindrel"_s << true << true << u"highlightColor"_s;
    }

    void linksResolve()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, tindrelEdition);
        QFETCH(bool, withDomain);
        QFETCH(QString, colourKey);
        // The edition follows the program's name: that row runs in a copy named "Tindrel".
        if (tindrelEdition != Model::IPFSGateways::isTindrelEdition()) {
            QVERIFY(tindrelEdition);
            QVERIFY(EditionRun::passesAsTindrel(u"linksResolve:"_s + QString::fromLatin1(QTest::currentDataTag())));
            return;
        }

        SiteFixture fixture(templateName, u"Walks & *birds* around Zürich."_s);
        Model::MyVorletModel &site = *fixture.site;
        const QStringList tagKeys{u"C#"_s,   u"what?"_s, u"100%"_s,    u"two words"_s, u"café"_s,
                                  u".."_s,   u"../x"_s,  u"archive"_s, u"page2"_s,     u"a/b"_s};
        site.update([&](Model::MyVorletRecord &r) {
            r.name = u"Notes & \"Walks\" <Zürich> #1 ?50%"_s;
            if (withDomain)
                r.domain = u"notes.example.dev"_s;
            Model::StringMap tags{{u"orphan"_s, u"Orphan"_s}}; // a tag no post carries any more
            for (const QString &key : tagKeys)
                tags.insert(key, key);
            r.tags = tags;
        });
        if (withDomain) {
            QImage avatar(144, 144, QImage::Format_RGB32);
            avatar.fill(Qt::darkGreen);
            QVERIFY(avatar.save(site.publicAvatarPath()));
        }
        const QString colour = u"#1E7A3C"_s;
        QVERIFY(site.updateTemplateSettings({{colourKey, colour}}));

        Model::MyArticleModel *tagged = fixture.addArticle(u"Tags: C# and 100% .. more"_s, 40);
        fixture.setTags(tagged, tagKeys);

        Model::MyArticleModel *pictures = fixture.addArticle(u"Pictures?"_s, 39);
        const QStringList images{u"a#1.png"_s, u"50% off.png"_s, u"café ünï.png"_s, u"x..y.png"_s};
        QString content = u"Pictures with awkward names.\n\n"_s;
        for (const QString &name : images) {
            fixture.writeImage(pictures, name, QSize(320, 200), Qt::darkCyan);
            content += markup(name, Model::AttachmentType::Image) + u"\n\n"_s;
        }
        fixture.writePdf(pictures, u"why? #2.pdf"_s);
        content += markup(u"why? #2.pdf"_s, Model::AttachmentType::File) + u"\n"_s;
        fixture.attach(pictures, images + QStringList{u"why? #2.pdf"_s});
        pictures->updateArticle([&](Model::ArticleFields &fields) { fields.content = content; });
        fixture.setTags(pictures, {u"C#"_s});

        Model::MyArticleModel *episode = fixture.addArticle(u"Episode #1: 50% gears"_s, 38);
        const QString audio = u"ep #1 50%.mp3"_s;
        fixture.writeFile(episode, audio, "ID3" + QByteArray(4096, '\0'));
        fixture.attach(episode, {audio});
        episode->updateArticle([&](Model::ArticleFields &fields) { fields.audioFilename = audio; });

        // Short names as imports bring them: one with a space and a "#", one the site's own
        // files take (its posts link to their own folders then).
        Model::MyArticleModel *spaced = fixture.addArticle(u"A walk, the second"_s, 37);
        spaced->update([](Model::MyArticleFields &f) { f.slug = u"a walk #2"_s; });
        Model::MyArticleModel *reserved = fixture.addArticle(u"Assets"_s, 36);
        reserved->update([](Model::MyArticleFields &f) { f.slug = u"assets"_s; });
        Model::MyArticleModel *about = fixture.addArticle(u"Über uns"_s, 1, u"Who writes here."_s, Model::ArticleType::Page);
        about->update([](Model::MyArticleFields &f) {
            f.slug = u"über"_s;
            f.isIncludedInNavigation = true;
        });
        for (int i = 0; i < 14; ++i) // enough for a second index page on both templates
            fixture.addArticle(u"Walk %1: 10% uphill"_s.arg(i), 20 - i);

        StdoutCapture quiet;
        const auto built = QCoro::waitFor(Render::SiteRebuild::rebuild(site, fixture.hooks()));
        quiet.restore();
        QVERIFY2(built, qPrintable(built ? QString() : built.error().message + u' ' + built.error().detail));
        QCOMPARE(built->failed, 0);

        // The site's own addresses: its link, the avatar's host, the feeds' root.
        LinkCheck::Site published{site.publicBasePath(), {}};
        published.bases.append(siteBase(site.browserURL().value_or(QUrl()).toString(QUrl::FullyEncoded)));
        published.bases.append(siteBase(site.publicAvatarURL().chopped(QStringLiteral("avatar.png").size())));
        static const QRegularExpression channelLink(u"<channel>\\s*<title>[^<]*</title>\\s*<link>([^<]+)</link>"_s);
        const QString rss = readText(fixture.publicPath(u"rss.xml"_s));
        const QRegularExpressionMatch root = channelLink.match(rss);
        QVERIFY2(root.hasMatch(), qPrintable(rss.left(400)));
        published.bases.append(siteBase(root.captured(1)));
        if (withDomain)
            QCOMPARE(published.bases.constFirst(), u"https://notes.example.dev/"_s);

        int checked = 0;
        const QStringList broken = LinkCheck::brokenLinks(published, &checked);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
        QVERIFY2(checked > 400, qPrintable(QString::number(checked)));

        // The tag pages are there under the tags' own names, and the posts link to them.
        for (const QString &key : {u"C#"_s, u"what?"_s, u"100%"_s, u"two words"_s, u"café"_s})
            QVERIFY2(QFileInfo::exists(fixture.publicPath(key + u".html"_s)), qPrintable(key));
        const QString taggedPage = readText(fixture.filePath(tagged, u"index.html"_s));
        for (const QString &link : {u"../C%23.html"_s, u"../what%3F.html"_s, u"../100%25.html"_s, u"../two%20words.html"_s})
            QVERIFY2(taggedPage.contains(u"href=\""_s + link + u'"'), qPrintable(link));
        const QString picturesPage = readText(fixture.filePath(pictures, u"index.html"_s));
        QVERIFY(picturesPage.contains(u"src=\"a%231.png\""_s));
        QVERIFY(picturesPage.contains(u"href=\"why%3F%20%232.pdf\""_s));
        QVERIFY(readText(fixture.publicPath(u"index.html"_s)).contains(u"href=\"./a%20walk%20%232/\""_s));

        // The sharing picture of the home page is the avatar only when the site has one.
        const QString home = readText(fixture.publicPath(u"index.html"_s));
        QCOMPARE(home.contains(u"avatar.png"_s), withDomain);
        QCOMPARE(home.contains(u"og:image"_s), withDomain);

        // The feeds: valid, their items and the episode's enclosure on the site.
        int items = 0;
        int enclosures = 0;
        QStringList feeds = LinkCheck::feedProblems(published, fixture.publicPath(u"rss.xml"_s), &items);
        QVERIFY2(feeds.isEmpty(), qPrintable(feeds.join(u'\n')));
        QVERIFY(items >= 18);
        feeds = LinkCheck::feedProblems(published, fixture.publicPath(u"podcast.xml"_s), &items, &enclosures);
        QVERIFY2(feeds.isEmpty(), qPrintable(feeds.join(u'\n')));
        QCOMPARE(items, 1);
        QCOMPARE(enclosures, 1);

        // Light and dark: every page that sets the accent sets the stored colour's readable
        // variants, for the light scheme (this dark green as it is) and for the dark one.
        const QString light = Render::AccentColor::lightSchemeVariant(colour).value_or(QString());
        QCOMPARE(light, colour.toLower());
        const QString dark = Render::AccentColor::darkSchemeVariant(colour).value_or(QString());
        QVERIFY(!dark.isEmpty() && dark != light);
        int coloured = 0;
        QDirIterator pages(site.publicBasePath(), {u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (pages.hasNext()) {
            const QString page = pages.next();
            const QString html = readText(page);
            if (!html.contains(u"--accent:"_s))
                continue;
            ++coloured;
            QVERIFY2(html.contains(u"not all and (prefers-color-scheme: dark) { :root { --accent: "_s + light + u';'),
                     qPrintable(page));
            QVERIFY2(html.contains(u"(prefers-color-scheme: dark) { :root { --accent: "_s + dark + u';'), qPrintable(page));
        }
        QVERIFY(coloured > 30);
    }
};

QTEST_MAIN(TestPublishedLinks)
#include "tst_publishedlinks.moc"
