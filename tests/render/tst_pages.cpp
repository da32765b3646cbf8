/*
 * Writes small templates whose pages print their keys, renders them for a fixture site and
 * compares the printed lines. initTestCase() makes the site once for the whole class, while
 * keysTemplate() writes and loads a template for the test or row that needs one. Data goes from
 * the fixture as an ArticlePage or a context map into a render call, and lines() splits the result
 * for comparison. The last tests look at files instead: what a page may include, what a preview
 * copies and where its folder may lie.
 */
#include "fixturesite.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using Vorlet::Render::CustomCode;
using Vorlet::Render::Template;
using Vorlet::Templating::Value;
using Vorlet::Templating::ValueMap;

// The page renders: the keys each page gets, pagination, the caller's keys, custom code and
// previews, through a template whose pages print their keys.
class TestPages : public QObject
{
    Q_OBJECT

private:
    // Holds one folder for each template name. The includes test relies on this layout, as it
    // places a file two levels above the templates folder.
    QTemporaryDir m_dir;
    // Made in initTestCase() and not with the object, so that test mode is already on. The tests
    // share it, and a change to one of its models stays for those that follow.
    std::unique_ptr<Fixture::FieldNotes> m_site;

    // Gives null when a file cannot be written. A name used again has its files overwritten but
    // not removed, so a template that must lack index.html needs a name no other test uses.
    std::shared_ptr<const Template> keysTemplate(const QString &name, bool withIndex = true)
    {
        const QString folder = m_dir.filePath(name);
        const QList<std::pair<QString, QByteArray>> files{
            {u"template.json"_s, "{\"name\":\""_ba + name.toUtf8() + "\",\"description\":\"d\",\"author\":\"a\",\"version\":\"1\"}"_ba},
            {u"templates/blog.html"_s,
             "social={{ social_image_url }}\ntype={{ article_type }}\npodcast={{ has_podcast }}\nid={{ article_id }}\n"
             "summary=[{{ article_summary }}]\ncontent={{ content_html }}\nabout={{ page_description_html }}\n"
             "prefix={{ assets_prefix }}\nkind={{ current_item_type }}\n"
             "{% include \"code.html\" %}"_ba},
            {u"templates/simple.html"_s, "simple {{ article_title }}"_ba},
            {u"templates/code.html"_s,
             "head={% if custom_code_head == none %}<none>{% else %}[{{ custom_code_head }}]{% endif %}\n"
             "start={% if custom_code_body_start == none %}<none>{% else %}[{{ custom_code_body_start }}]{% endif %}\n"
             "end={% if custom_code_body_end == none %}<none>{% else %}[{{ custom_code_body_end }}]{% endif %}\n"_ba},
            {u"templates/tags.html"_s, "title={{ page_title }}\nkind={{ current_item_type }}\nprefix={{ assets_prefix }}\n"_ba},
            {u"templates/archive.html"_s, "title={{ page_title }}\nkind={{ current_item_type }}\n"_ba},
            {u"assets/style.css"_s, "body{}"_ba}};
        for (const auto &[path, content] : files) {
            // Makes the templates and assets folders on the way; a folder that already exists is
            // no failure.
            QDir().mkpath(QFileInfo(folder + u'/' + path).path());
            QFile file(folder + u'/' + path);
            if (!file.open(QIODevice::WriteOnly))
                return nullptr;
            file.write(content);
        }
        if (withIndex) {
            QFile index(folder + u"/templates/index.html"_s);
            if (!index.open(QIODevice::WriteOnly))
                return nullptr;
            index.write("cur={{ current_page }}\ntotal={{ total_pages }}\nnext={{ next_page }}\nprev={{ previous_page }}\n"
                        "title={{ page_title }}\nkind={{ current_item_type }}\ncount={{ articles|count }}\n");
        }
        // Announced before the load, because Qt Test matches it against messages that come later.
        // It also makes the test fail if the load does not print it.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Loading template at "_s));
        return Template::load(folder);
    }

    // A failed render becomes a single "error: " line, so a comparison shows the reason and no
    // caller has to look at the error first.
    static QStringList lines(const Vorlet::Result<QString> &html)
    {
        return html ? html->split(u'\n') : QStringList{u"error: "_s + html.error().message};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode comes first, so that standard paths the fixture may ask for lead away from the
        // user's files.
        QStandardPaths::setTestModeEnabled(true);
        m_site = std::make_unique<Fixture::FieldNotes>();
    }
    void cleanupTestCase() { m_site.reset(); }
    // Runs before each test function and each data row. Qt Test drops such a pattern when the
    // function ends, so setting it once in initTestCase() would not cover the tests. A test that
    // expects a warning has to announce it with ignoreMessage().
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The number picks the fixture article: 0 is the ridge article, 1 the episode and 3 a page.
    void articleKeys_data()
    {
        QTest::addColumn<int>("article");
        QTest::addColumn<QStringList>("expected");
        // The ridge article has a hero image; the episode has none, and the site no avatar, so
        // its page names no picture.
        QTest::newRow("hero-image-is-social-image")
            << 0 << QStringList{u"social=<hero>"_s, u"type=0"_s, u"podcast=true"_s,
                                u"id=6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s, u"summary=[]"_s};
        QTest::newRow("no-hero-no-avatar-no-picture") << 1 << QStringList{u"social="_s, u"type=0"_s};
        // An article page lies one folder below the site's root, so its assets prefix climbs with
        // "../". The kind is "blog" even for type 1, so the two keys must not be taken for one
        // another.
        QTest::newRow("page-has-type-one") << 3 << QStringList{u"type=1"_s, u"prefix=../"_s, u"kind=blog"_s};
        QTest::newRow("custom-code-off-gives-empty")
            << 0 << QStringList{u"head=[]"_s, u"start=[]"_s, u"end=[]"_s};
        // The site's description is Markdown and reaches the page converted: the two stars around
        // "walking" become a strong element.
        QTest::newRow("about-converted")
            << 0 << QStringList{u"about=<p>Notes on <strong>walking</strong>, birds and small machines.</p>"_s};
    }

    void articleKeys()
    {
        QFETCH(int, article);
        QFETCH(QStringList, expected);
        const auto site = keysTemplate(u"keys"_s);
        QVERIFY(site);
        // The ridge article's picture, once the article build has chosen it.
        m_site->model(0)->update([](Vorlet::Model::MyArticleFields &f) { f.heroImage = u"ridge.jpg"_s; });
        // The page data is gathered after the picture was set above, so the social line can name
        // it.
        const QStringList page = lines(site->renderArticle(m_site->articlePage(article), false));
        for (QString line : expected) {
            // The rows hold a placeholder because the model works out the address, and the picture
            // is not yet set when the rows are made. Without an address the placeholder becomes an
            // empty text.
            line.replace(u"<hero>"_s, m_site->model(0)->heroImageURL().value_or(QUrl()).toString());
            line.replace(u"<avatar>"_s, m_site->site().publicAvatarURL());
            QVERIFY2(page.contains(line), qPrintable(line + u" not in\n"_s + page.join(u'\n')));
        }
    }

    void articlePageDocumentDefaults()
    {
        // The fields start with the full article list, 16 entries, and forArticlePage() must hand
        // back a document whose list counts 0.
        ValueMap fields = m_site->siteFields(m_site->blogList());
        // Two ways to have no value are tried: these keys are taken out, while plausibleAPIServer
        // is set to a null value. Both must end in the default.
        fields.remove(u"podcastLanguage"_s);
        fields.remove(u"tags"_s);
        fields.insert(u"plausibleAPIServer"_s, Value());
        const Value document = Vorlet::Render::SiteDocumentRecord::forArticlePage(fields);
        QCOMPARE(document.attribute(u"articles"_s).count(), 0);
        QCOMPARE(document.attribute(u"podcastLanguage"_s), Value(u"en"_s));
        QCOMPARE(document.attribute(u"plausibleAPIServer"_s), Value(u"plausible.io"_s));
        QCOMPARE(document.attribute(u"tags"_s), Value(ValueMap()));
        QCOMPARE(document.attribute(u"podcastExplicit"_s), Value(false));
        // What the site has is kept.
        QCOMPARE(document.attribute(u"githubUsername"_s), Value(u"fieldnotes"_s));
        QCOMPARE(document.attribute(u"juiceboxEnabled"_s), Value(false));
    }

    void articleWithoutSiteFails()
    {
        const auto site = keysTemplate(u"nosite"_s);
        Vorlet::Render::ArticlePage page = m_site->articlePage(0);
        // Only this copy of the page loses its site; the fixture keeps its own for the tests that
        // follow.
        page.site.reset();
        const auto html = site->renderArticle(page, false);
        QVERIFY(!html);
        QCOMPARE(html.error().kind, Vorlet::VorletError::RenderMarkdownError);
        page.site = m_site->articleSite();
        // With true as the second argument the page comes from simple.html, which has no newline
        // at its end, so the whole output can be compared.
        QCOMPARE(site->renderArticle(page, true).value_or(QString()), u"simple A Morning on the Ridge"_s);
    }

    // The fields of CustomCode go in pairs of flag and text: head, start of the body, end of the
    // body. The rows leave the last pair empty, which is why customCode() expects "end=[]" for
    // each of them.
    void customCode_data()
    {
        QTest::addColumn<CustomCode>("code");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("start");
        // Snippets see the keys of the page around them and the engine's filters: "{{ page_title
        // }}!" becomes "A Morning on the Ridge!".
        QTest::newRow("renders-with-page-keys")
            << CustomCode{true, u"<meta name=\"t\" content=\"{{ article_title|uppercase }}\">"_s, true, u"{{ page_title }}!"_s, {}, {}}
            << u"head=[<meta name=\"t\" content=\"A MORNING ON THE RIDGE\">]"_s << u"start=[A Morning on the Ridge!]"_s;
        // A flag that is absent and a flag that is false both switch the code off; the texts "x"
        // and "y" must not appear.
        QTest::newRow("flag-absent-gives-empty") << CustomCode{{}, u"x"_s, false, u"y"_s, {}, {}} << u"head=[]"_s << u"start=[]"_s;
        QTest::newRow("enabled-without-code-gives-empty") << CustomCode{true, {}, true, u""_s, {}, {}} << u"head=[]"_s << u"start=[]"_s;
        QTest::newRow("bad-syntax-has-no-value")
            << CustomCode{true, u"{% if %}"_s, true, u"{{ page_title"_s, {}, {}} << u"head=<none>"_s << u"start=<none>"_s;
        // Snippets get the engine's own filters only.
        QTest::newRow("program-filter-has-no-value")
            << CustomCode{true, u"{{ article_title|md2html }}"_s, true, u"{% include \"code.html\" %}"_s, {}, {}}
            << u"head=<none>"_s << u"start=<none>"_s;
    }

    void customCode()
    {
        QFETCH(CustomCode, code);
        QFETCH(QString, head);
        QFETCH(QString, start);
        const auto site = keysTemplate(u"code"_s);
        // articleSite() takes the row's code, and the page is built on that site, so the fixture's
        // usual site keeps its own settings.
        const QStringList article = lines(site->renderArticle(m_site->articlePage(0, m_site->articleSite(code)), false));
        QVERIFY2(article.contains(head), qPrintable(article.join(u'\n')));
        QVERIFY2(article.contains(start), qPrintable(article.join(u'\n')));
        QVERIFY(article.contains(u"end=[]"_s));
    }

    // A null value in the first two columns stands for a key that pagination() leaves out of the
    // context.
    void pagination_data()
    {
        QTest::addColumn<Value>("page");
        QTest::addColumn<Value>("pages");
        QTest::addColumn<QStringList>("expected");
        // Page 2 of 3 has a neighbour on either side, so the links are page3.html and page1.html.
        // In the rows below, the last page has no next link and an only page has neither.
        QTest::newRow("middle") << Value(2) << Value(3)
                                << QStringList{u"cur=2"_s, u"total=3"_s, u"next=page3.html"_s, u"prev=page1.html"_s};
        QTest::newRow("only-page") << Value(1) << Value(1) << QStringList{u"cur=1"_s, u"next="_s, u"prev="_s};
        QTest::newRow("last") << Value(3) << Value(3) << QStringList{u"next="_s, u"prev=page2.html"_s};
        // A page given as text is printed as it is, but the links are worked out as if it were
        // page 1: next is page2.html and there is no previous one. Callers have to pass a number.
        QTest::newRow("page-as-text-links-as-first")
            << Value(u"2"_s) << Value(3) << QStringList{u"cur=2"_s, u"next=page2.html"_s, u"prev="_s};
        QTest::newRow("no-pagination") << Value() << Value()
                                       << QStringList{u"cur=1"_s, u"total=1"_s, u"next="_s, u"prev="_s};
    }

    void pagination()
    {
        QFETCH(Value, page);
        QFETCH(Value, pages);
        QFETCH(QStringList, expected);
        const auto site = keysTemplate(u"pages"_s);
        ValueMap context = m_site->commonContext();
        // The key is left out and not set to null, so the last row checks an index that was given
        // no pagination at all.
        if (!page.isNull())
            context.insert(u"page"_s, page);
        if (!pages.isNull())
            context.insert(u"pages"_s, pages);
        const QStringList index = lines(site->renderIndex(context));
        for (const QString &line : expected)
            QVERIFY2(index.contains(line), qPrintable(line + u" not in\n"_s + index.join(u'\n')));
        // These hold for each row: the title and the kind are filled in by renderIndex(), and the
        // count is 0 because the context has no article list.
        QVERIFY(index.contains(u"title=Field Notes"_s));
        QVERIFY(index.contains(u"kind=index"_s));
        QVERIFY(index.contains(u"count=0"_s));
    }

    // The index fills in page_title, current_item_type and articles only where the caller gave
    // none. pagination() shows what it fills in: "Field Notes", "index" and an empty list.
    void callerKeysWin()
    {
        const auto site = keysTemplate(u"caller"_s);
        ValueMap context = m_site->commonContext();
        context.insert(u"page_title"_s, u"Field Notes - Birds"_s);
        context.insert(u"current_item_type"_s, u"tags"_s);
        context.insert(u"articles"_s, m_site->blogList());
        const QStringList index = lines(site->renderIndex(context));
        QVERIFY(index.contains(u"title=Field Notes - Birds"_s));
        QVERIFY(index.contains(u"kind=tags"_s));
        QVERIFY(index.contains(u"count=16"_s));
        // The newline at the end of the page adds an empty last string, which mid() leaves off.
        // The tags page lies at the root of the site, so its prefix is "./" where an article has
        // "../".
        QCOMPARE(lines(site->renderTags(m_site->commonContext())).mid(0, 3),
                 (QStringList{u"title=Field Notes - Tags"_s, u"kind=tags"_s, u"prefix=./"_s}));
        QCOMPARE(lines(site->renderArchive(m_site->commonContext())).mid(0, 2),
                 (QStringList{u"title=Field Notes - Archive"_s, u"kind=archive"_s}));
    }

    // A null replacement means that the named key is removed; any other value is put in its place.
    void listPagesNeedBothSites_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<Value>("replacement");
        QTest::newRow("no-site-document") << u"vorlet"_s << Value();
        QTest::newRow("no-own-site") << u"my_vorlet"_s << Value();
        // A plain map does not count as a site even if it has a name: the key must hold the
        // document made for it.
        QTest::newRow("site-document-as-map") << u"vorlet"_s << Value(ValueMap{{u"name"_s, u"x"_s}});
        // A real site document under the wrong key is refused too. Reading the fixture here works
        // because Qt Test calls initTestCase() before it asks for rows.
        QTest::newRow("sites-swapped") << u"my_vorlet"_s << m_site->commonContext().value(u"vorlet"_s);
    }

    void listPagesNeedBothSites()
    {
        QFETCH(QString, missing);
        QFETCH(Value, replacement);
        const auto site = keysTemplate(u"needs"_s);
        ValueMap context = m_site->commonContext();
        if (replacement.isNull())
            context.remove(missing);
        else
            context.insert(missing, replacement);
        // The three list pages share the same precondition, so one loop checks that each gives an
        // error and not a page with holes.
        for (const auto &html : {site->renderIndex(context), site->renderTags(context), site->renderArchive(context)}) {
            QVERIFY(!html);
            QCOMPARE(html.error().kind, Vorlet::VorletError::RenderMarkdownError);
        }
    }

    void missingIndexFailsOnlyIndexPages()
    {
        // Loading does not ask for index.html, so the template is usable without it. Only the
        // index and its preview, number 1, fail; articles and the preview number 0 still render.
        const auto site = keysTemplate(u"noindex"_s, false);
        QVERIFY(site);
        const auto index = site->renderIndex(m_site->commonContext());
        QVERIFY(!index);
        QCOMPARE(index.error().code, Vorlet::ErrorCode::NotFound);
        QVERIFY(site->renderArticle(m_site->articlePage(0), false));
        QVERIFY(site->renderPreview(0));
        QVERIFY(!site->renderPreview(1));
    }

    void rendersOnManyThreadsAtOnce()
    {
        // A rebuild renders the articles of one site on several threads with one template;
        // the first of them also works out the style sheet's fingerprint.
        const auto site = keysTemplate(u"threads"_s);
        const Vorlet::Render::ArticlePage page = m_site->articlePage(0);
        // Rendered on this thread alone, as the text that the threads have to reproduce.
        const QString expected = site->renderArticle(page, false).value_or(QString());
        QVERIFY(!expected.isEmpty());
        // Loaded a second time because the first template has already rendered a page. With the
        // fresh one, the work done at the first render falls to the threads.
        const auto fresh = keysTemplate(u"threads"_s);
        QAtomicInt mismatches = 0;
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            // The lambda holds references to locals of this function, so the function must wait
            // for the threads before it returns.
            threads.append(QThread::create([&] {
                for (int n = 0; n < 20; ++n) {
                    // Eight threads with 20 renders each make 160 comparisons. A failed render
                    // gives an empty string, which differs from the expected page and is counted
                    // as well.
                    if (fresh->renderArticle(page, false).value_or(QString()) != expected)
                        mismatches.ref();
                }
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(mismatches.loadRelaxed(), 0);
    }

    void includesStayInTheTemplatesFolder()
    {
        const auto site = keysTemplate(u"escape"_s);
        // The file really exists where the include points: from escape/templates, two levels up is
        // the folder of m_dir. The error therefore comes from the limit on includes and not from a
        // missing file.
        QFile secret(m_dir.filePath(u"secret.html"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        // The page is rewritten after the template was loaded, and the render below must already
        // use the new text, so blog.html is not fixed at load time.
        QFile blog(site->blogPath());
        QVERIFY(blog.open(QIODevice::WriteOnly));
        blog.write("{% include \"../../secret.html\" %}");
        blog.close();
        const auto html = site->renderArticle(m_site->articlePage(0), false);
        QVERIFY(!html);
        // A file outside the folder is answered like one that does not exist.
        QCOMPARE(html.error().code, Vorlet::ErrorCode::NotFound);
    }

    void previewsSideBySide()
    {
        const auto site = keysTemplate(u"preview"_s);
        const auto blog = site->renderPreview(0);
        const auto index = site->renderPreview(1);
        QVERIFY(blog && index);
        // Both previews lie in one folder, and the copied assets in a folder beside it. That is
        // what makes the "../" prefix of the article page lead to the style sheet.
        QCOMPARE(QFileInfo(*blog).path(), QFileInfo(*index).path());
        QCOMPARE(QFileInfo(*blog).fileName(), u"blog.html"_s);
        QCOMPARE(QFileInfo(*index).fileName(), u"index.html"_s);
        QVERIFY(QFileInfo::exists(site->previewFolder() + u"/assets/style.css"_s));
        QCOMPARE(QFileInfo(*blog).path(), site->previewFolder() + u"/preview"_s);
        // The demo article: no custom code, no time stamp, the demo Markdown converted.
        QFile page(*blog);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        QVERIFY(text.contains(u"content=<p>Demo Article Content</p>"_s));
        QVERIFY(text.contains(u"<table>"_s));
        QVERIFY(text.contains(u"head=<none>"_s));
        QVERIFY(text.contains(u"prefix=../"_s));
        // Private to the user: nobody else may list or plant files there.
        QCOMPARE(QFileInfo(Template::previewRoot()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void previewAssetsCopyNoLinks()
    {
        const auto site = keysTemplate(u"linked"_s);
        QFile outside(m_dir.filePath(u"private.txt"_s));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("private");
        outside.close();
        // A copy that followed links would carry the text of a file outside the template into the
        // preview folder. The ordinary style sheet must still arrive, so the link is passed over
        // without stopping the copy.
        QVERIFY(QFile::link(outside.fileName(), site->assetsPath() + u"/private.txt"_s));
        site->prepareTemporaryAssetsForPreview();
        QVERIFY(QFileInfo::exists(site->previewFolder() + u"/assets/style.css"_s));
        QVERIFY(!QFileInfo::exists(site->previewFolder() + u"/assets/private.txt"_s));
        // Preparing again replaces the copy with the template's current assets.
        QFile sheet(site->styleCSSPath());
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("p{}");
        sheet.close();
        // The first call left a copy with "body{}" behind, and this one has to put "p{}" in its
        // place. The sheet is closed before, so that the new text is on disk when it is copied.
        site->prepareTemporaryAssetsForPreview();
        QFile copy(site->previewFolder() + u"/assets/style.css"_s);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), "p{}"_ba);
    }

    // The name comes from the template's own description, so it may hold anything; previewFolder()
    // has to turn it into a single visible folder right below the preview root.
    void previewFolderStaysInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << u".."_s;
        QTest::newRow("climbing") << u"../../outside"_s;
        QTest::newRow("hidden") << u".config"_s;
        QTest::newRow("absolute") << u"/etc"_s;
        QTest::newRow("empty") << QString();
    }

    void previewFolderStaysInside()
    {
        QFETCH(QString, name);
        // The array is there to quote and escape the name as JSON: ["/etc"] loses its first and
        // last character and leaves "/etc" with its quotes, ready to follow the colon.
        const auto loaded = Template::fromJson("{\"description\":\"d\",\"author\":\"a\",\"version\":\"1\",\"name\":"_ba
                                               + QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                                               + "}");
        QVERIFY(loaded);
        const QString folder = (*loaded)->previewFolder();
        // No single check is enough. For ".." the parent of root/.. still reads as the root, and
        // only the next two checks refuse it. An empty name would give the root with a slash at
        // its end, which cleanPath() takes off, so the last check fails.
        QCOMPARE(QFileInfo(folder).path(), Template::previewRoot());
        QVERIFY(!QFileInfo(folder).fileName().startsWith(u'.'));
        QCOMPARE(QDir::cleanPath(folder), folder);
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
