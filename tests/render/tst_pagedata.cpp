/*
 * Renders article and index pages from the site library's own records through a small template
 * that prints one key on each line, then checks those lines. initTestCase() points the settings at
 * a temporary library, writes the template there and loads it into m_keys, which the tests share
 * and do not change. A test builds its articles and site in memory, ties them together with
 * setVorlet() and setArticles(), and has articlePage(), or siteDocument() and ownSite(), turn them
 * into what the template reads.
 */
#include <render/pagedata.h>
#include <render/template.h>

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::PageData::articlePage;

// What an article page reads of the site library's own records.
class TestPageData : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_library;
    // Loaded once in initTestCase(). When loading fails, the check there stops the run before a
    // test could use the null pointer.
    std::shared_ptr<const Render::Template> m_keys;

    // The model comes back without a site. setVorlet() has to follow before its page can render,
    // which articleWithoutSiteCannotRender() relies on. A type of std::nullopt stands for a record
    // that has none.
    static Model::MyArticleModel *article(const QString &title, std::optional<QString> audio = {},
                                          std::optional<Model::ArticleType> type = Model::ArticleType::Blog)
    {
        Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = title;
        // The span is raw HTML on purpose: the own and aggregated rows of articlePages() differ in
        // whether it survives.
        record.article.content = u"Hello <span class=\"raw\">there</span>"_s;
        record.article.created = QDateTime(QDate(2026, 2, 1), QTime(12, 0), QTimeZone::utc());
        record.article.audioFilename = std::move(audio);
        record.own.articleType = type;
        record.own.link = u"/"_s + record.article.id.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
        return new Model::MyArticleModel(record);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard locations away from the user's own, so it is switched on
        // before settings are written.
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
        QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), m_library.path());
        QDir(m_library.path()).mkpath(u"Vorlet"_s);
        const QString folder = m_library.filePath(u"keys"_s);
        QDir().mkpath(folder + u"/templates"_s);
        QDir().mkpath(folder + u"/assets"_s);
        QFile description(folder + u"/template.json"_s);
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write(R"({"name": "keys", "description": "d", "author": "a", "version": "1"})");
        // Closing writes out what the file object still buffers; Template::load() below has to
        // find the three files complete.
        description.close();
        QFile blog(folder + u"/templates/blog.html"_s);
        QVERIFY(blog.open(QIODevice::WriteOnly));
        // One key to a line lets the tests look for a whole line, so "type=1" cannot be found
        // inside a longer value.
        blog.write("podcast={{ has_podcast }}\nsocial={{ social_image_url }}\ntype={{ article_type }}\n"
                   "audio={{ article.encodedAudioFilename }}\n"
                   "content={{ content_html }}\nlanguage={{ vorlet.podcastLanguage }}\ntitle={{ article.title }}\n"
                   "listed={{ vorlet.articles|count }}\n");
        blog.close();
        QFile index(folder + u"/templates/index.html"_s);
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The brackets make an empty value visible. The loop on the last line prints only the
        // title of the first article in the list.
        index.write("title={{ page_title }}\naccent={{ user_settings.accent }}\nhead={{ custom_code_head }}\n"
                    "secret=[{{ my_vorlet.plausibleAPIKey }}]\nlisted={{ vorlet.articles|count }}\n"
                    "first={% for a in vorlet.articles %}{% if forloop.first %}{{ a.title }}{% endif %}{% endfor %}\n");
        index.close();
        // This has to stand before the load. Qt Test also fails the function when the announced
        // message does not come, so the text doubles as a check of the name.
        QTest::ignoreMessage(QtInfoMsg, "Loading template at keys");
        m_keys = Render::Template::load(folder);
        QVERIFY(m_keys);
    }

    // "listed=0" in the first row says that the site document of an article page carries no
    // articles, although the site has four.
    void articlePages_data()
    {
        // An index into the list made in articlePages(): 0 is the plain article, 1 the episode
        // with audio, 2 the one without a type and 3 the page.
        QTest::addColumn<int>("rendered");
        QTest::addColumn<bool>("aggregated");
        QTest::addColumn<QStringList>("expected");
        // Another article of the site has the audio: the flag is still on.
        QTest::newRow("podcast-from-another-article")
            << 0 << false
            << QStringList{u"podcast=true"_s, u"type=0"_s, u"title=Plain words"_s, u"language=en"_s, u"listed=0"_s};
        // Without an avatar file there is no picture to share: no address that answers 404.
        QTest::newRow("no-hero-no-avatar-no-picture") << 0 << false << QStringList{u"social="_s};
        QTest::newRow("absent-type-is-blog") << 2 << false << QStringList{u"type=0"_s};
        QTest::newRow("page-type") << 3 << false << QStringList{u"type=1"_s};
        QTest::newRow("own-raw-html-kept")
            << 0 << false << QStringList{u"content=<p>Hello <span class=\"raw\">there</span></p>"_s};
        QTest::newRow("aggregated-raw-html-left-out")
            << 0 << true << QStringList{u"content=<p>Hello <!-- raw HTML omitted -->there<!-- raw HTML omitted --></p>"_s};
    }

    void articlePages()
    {
        QFETCH(int, rendered);
        QFETCH(bool, aggregated);
        QFETCH(QStringList, expected);
        Model::MyVorletRecord record = Model::newMyVorletRecord(QUuid::createUuid(), u"Site"_s, u"About"_s, u"k51site"_s,
                                                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                                std::nullopt, u"keys"_s);
        Model::MyVorletModel site(record);
        QList<Model::MyArticleModel *> articles{article(u"Plain words"_s), article(u"Episode"_s, u"e.mp3"_s),
                                                article(u"Untyped"_s, {}, std::nullopt),
                                                article(u"About"_s, {}, Model::ArticleType::Page)};
        // The article leads to its site when articlePage() gathers the data, so the link is set on
        // each of them before rendering.
        for (Model::MyArticleModel *a : articles)
            a->setVorlet(&site);
        site.setArticles(articles);
        // A name of an original site is what makes the article count as aggregated. The content is
        // the same as in the row before, yet its span tags are replaced by comments.
        if (aggregated)
            articles[rendered]->update([](Model::MyArticleFields &f) { f.originalSiteName = u"Elsewhere"_s; });

        const Render::ArticlePage page = articlePage(*articles[rendered]);
        const auto html = m_keys->renderArticle(page, false);
        // error() is read only when there is no page, hence the condition inside the message.
        QVERIFY2(html, qPrintable(html ? QString() : html.error().message + html.error().detail));
        const QStringList lines = html->split(u'\n');
        for (QString line : expected) {
            line.replace(u"<site avatar>"_s, site.publicAvatarURL());
            QVERIFY2(lines.contains(line), qPrintable(line + u" not in\n"_s + *html));
        }
    }

    // File names stand in the page's addresses as path segments: the audio source and the
    // social picture, blanks and "#" encoded.
    void fileNamesInAddressesAreEncoded()
    {
        Model::MyVorletRecord record = Model::newMyVorletRecord(QUuid::createUuid(), u"Site"_s, u"About"_s, u"k51site"_s,
                                                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                                std::nullopt, u"keys"_s);
        Model::MyVorletModel site(record);
        // An unencoded "#" would begin the fragment of the address and cut the name off after
        // "Episode ".
        QList<Model::MyArticleModel *> articles{article(u"Episode"_s, u"My Episode #1.mp3"_s)};
        articles[0]->setVorlet(&site);
        articles[0]->update([](Model::MyArticleFields &f) { f.heroImage = u"My Photo.png"_s; });
        site.setArticles(articles);
        const auto html = m_keys->renderArticle(articlePage(*articles[0]), false);
        QVERIFY2(html, qPrintable(html ? QString() : html.error().message + html.error().detail));
        const QStringList lines = html->split(u'\n');
        QVERIFY2(lines.contains(u"audio=My%20Episode%20%231.mp3"_s), qPrintable(*html));
        // value(0) gives a null string when no line matches, so a missing key fails the check
        // below and does not read past the list.
        const QString social = lines.filter(QRegularExpression(u"^social="_s)).value(0);
        // Only the scheme and the last path segment are compared; the host and the folders between
        // them are left open.
        QVERIFY2(social.startsWith(u"social=https://"_s) && social.endsWith(u"/My%20Photo.png"_s), qPrintable(social));
    }

    void indexFromTheSite()
    {
        Model::MyVorletRecord record = Model::newMyVorletRecord(QUuid::createUuid(), u"Site"_s, u"About"_s, u"k51site"_s,
                                                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                                std::nullopt, u"keys"_s);
        // The snippet is itself a template: its page_title is filled in, so the head line reads
        // "<!-- Site -->".
        record.customCodeHeadEnabled = true;
        record.customCodeHead = u"<!-- {{ page_title }} -->"_s;
        // The record holds a key, but the index must print "secret=[]": what ownSite() hands to
        // templates leaves it out.
        record.plausibleAPIKey = u"not-for-pages"_s;
        Model::MyVorletModel site(record);
        // One blog article and one page give "listed=1": the site document does not list the page.
        QList<Model::MyArticleModel *> articles{article(u"First"_s), article(u"A page"_s, {}, Model::ArticleType::Page)};
        for (Model::MyArticleModel *a : articles)
            a->setVorlet(&site);
        site.setArticles(articles);
        QVERIFY(site.updateTemplateSettings({{u"accent"_s, u"#123456"_s}}));

        // An index needs both documents under these names. The public one gives the title and the
        // articles, the other one holds what belongs to the user's own site.
        const Templating::ValueMap context{{u"vorlet"_s, Render::PageData::siteDocument(site.publicVorlet())},
                                           {u"my_vorlet"_s, Render::PageData::ownSite(site)}};
        const auto html = m_keys->renderIndex(context);
        QVERIFY2(html, qPrintable(html ? QString() : html.error().message + html.error().detail));
        // The whole output is compared, so an added or lost line fails as well. The last empty
        // string comes from the newline that ends the template.
        QCOMPARE(html->split(u'\n'), (QStringList{u"title=Site"_s, u"accent=#123456"_s, u"head=<!-- Site -->"_s,
                                                   u"secret=[]"_s, u"listed=1"_s, u"first=First"_s, QString()}));
    }

    void articleWithoutSiteCannotRender()
    {
        // No site is given this article, so the test keeps ownership and frees it itself.
        std::unique_ptr<Model::MyArticleModel> lone(article(u"Alone"_s));
        const auto html = m_keys->renderArticle(articlePage(*lone), false);
        QVERIFY(!html);
        QCOMPARE(html.error().kind, VorletError::RenderMarkdownError);
    }
};

QTEST_GUILESS_MAIN(TestPageData)
#include "tst_pagedata.moc"
