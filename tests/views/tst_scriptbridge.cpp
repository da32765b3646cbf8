/*
 * Tests the bridge between scripts in a web page and the library by clicking in real web engine
 * views. One own site with one article is written to disk, and a fixed HTML page is placed in that
 * article's public folder. A click travels from the page to DownloadsScriptMessageHandler, which
 * keeps the clicked element's details and, for a to-do item, calls the toggler set in
 * initTestCase. The tests then read the handler's fields, or load the article from disk again to
 * see whether its text changed. They share the article, so its content has to be the original text
 * again when a test ends.
 */
#include <app/shellfixture.h>

#include <model/myarticlemodel.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <media/vorletdownloadswebview.h>
#include <templatebrowser/templatebrowsermodel.h>
#include <templatebrowser/templatepreviewview.h>
#include <templatestore/templatestore.h>
#include <views/articlewebviewmodel.h>
#include <views/widgets/desktopopener.h>
#include <views/safewebview.h>
#include <views/downloadsscriptmessagehandler.h>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace ShellTest;
using Vorlet::Views::ArticleWebViewModel;
using Vorlet::Views::DownloadsScriptMessageHandler;

// A page with a picture inside a link, plain text and a to-do item (its box a direct child),
// each at a fixed place so real clicks can find them.
static QString fixturePage()
{
    // An unreadable file gives an empty string, and with it a blank page on which the clicks find
    // nothing.
    QFile file(QStringLiteral(VORLET_TEST_DATA "/todopage.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page is a fixed file and is not rendered from this text, so the two have to agree on the
// to-do items.
static const QString content = u"Things to do:\n\n- [ ] The first thing\n- [ ] The second thing\n"_s;

class TestScriptBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<Store::VorletStore> m_store;
    // Built on the store above, as the handler below is built on this. Members are destroyed in
    // reverse order, so each goes before the one it was built on.
    std::unique_ptr<ArticleWebViewModel> m_links;
    std::unique_ptr<DownloadsScriptMessageHandler> m_handler;
    Model::MyArticleModel *m_article = nullptr;
    QString m_pagePath;

    // A view on `path` with the bridge installed, shown and loaded.
    std::unique_ptr<QWebEngineView> openPage(const QString &path)
    {
        // Returns null on failure instead of using QVERIFY, whose bare return does not compile in
        // a function with a result. Callers must check the pointer.
        auto view = std::make_unique<QWebEngineView>();
        auto *page = new QWebEnginePage(view.get());
        page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        // Installed before the load, so that the scripts are in place when the document is
        // created.
        m_handler->installScripts(page);
        m_handler->installScripts(page); // once is enough
        view->setPage(page);
        view->resize(400, 300);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        // Created before the load starts, so the signal cannot be missed. Its first argument tells
        // whether the load succeeded.
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        view->load(QUrl::fromLocalFile(path));
        if (!loaded.wait(30'000) || !loaded.at(0).at(0).toBool())
            return nullptr;
        // The channel connects once the page is up.
        QTest::qWait(300);
        return view;
    }

    // The web engine takes mouse events in an inner widget, which it sets as the view's focus
    // proxy. Clicks sent to the view itself would not reach the page.
    static QWidget *input(QWebEngineView &view) { return view.focusProxy() ? view.focusProxy() : &view; }

    QString savedContent() const
    {
        // Reads the file and not the model in memory, so a toggle counts only once it has been
        // saved. A failed load gives an empty string, which matches no expected content.
        const Result<Model::MyArticleRecord> record = Model::loadMyArticleRecord(m_article->path());
        return record ? record->article.content : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        clearLibrary();
        // The shared store, as the application makes it.
        Store::VorletStore::setSharedServices(quietStoreServices());
        // The last argument asks for one article, which the constFirst calls below depend on.
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        m_store = loadedStore();
        Model::MyVorletModel *site = m_store->myVorlets().constFirst();
        m_article = site->articles()->constFirst();
        m_article->updateArticle([](Model::ArticleFields &fields) { fields.content = content; });
        // Saved at once because savedContent compares what is on disk.
        QVERIFY(Publish::saveMyArticle(*m_article));
        m_links = std::make_unique<ArticleWebViewModel>(*m_store);
        m_links->setMyVorlets(m_store->myVorlets());
        m_handler = std::make_unique<DownloadsScriptMessageHandler>(*m_links, libraryRoot());
        m_handler->setToDoToggler(
            [](Model::MyArticleModel *article, const QString &id) { Publish::toggleToDo(article, id); });
        QDir().mkpath(m_article->publicBasePath());
        // The page lies in the article's public folder. That location ties it to the article, as
        // the test with a copy elsewhere shows.
        m_pagePath = m_article->publicBasePath() + u"/index.html"_s;
        QFile page(m_pagePath);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(fixturePage().toUtf8());
    }

    // Writes the model's current content to disk but does not reset it. The to-do test therefore
    // ends by unticking what it ticked.
    void init() { QVERIFY(Publish::saveMyArticle(*m_article)); }

    // The download-aware web view and the template preview carry the bridge, and a link into
    // the library chosen from the context menu shows in the main window, not in a browser.
    void webViewsCarryTheBridgeAndTheLinkModel()
    {
        // The views below are given no store, so this test watches the shared one and not m_store.
        Store::VorletStore &store = Store::VorletStore::shared();
        if (!store.isLoaded()) {
            QSignalSpy loaded(&store, &Store::VorletStore::loaded);
            QVERIFY(loaded.wait(20'000));
        }
        ArticleWebViewModel::shared().setMyVorlets(store.myVorlets());
        QList<QUrl> handedOut;
        // Collects the links that would go to the desktop. The opener refers to a local list, so
        // it is replaced at the end of the test.
        Views::DesktopOpener::setOpener([&handedOut](const QUrl &url) { handedOut.append(url); });

        Media::VorletDownloadsWebView downloads(Views::WebViewPolicy{}, [] { return u"http://127.0.0.1:1"_s; });
        QVERIFY(!downloads.page()->scripts().find(DownloadsScriptMessageHandler::scriptName()).isEmpty());
        downloads.openLink({QUrl(u"vorlet://"_s + sampleIPNS(1)), {}});
        QTRY_VERIFY(store.selectedView() && store.selectedView()->myVorletSite()
                    && store.selectedView()->myVorletSite()->name() == u"Harbour"_s);
        downloads.openLink({QUrl(u"https://example.org/"_s), {}});
        // Exactly one entry also proves that the library link before it was not handed out.
        QCOMPARE(handedOut, QList<QUrl>{QUrl(u"https://example.org/"_s)});

        Render::TemplateBrowserModel browser(Render::TemplateStore::shared());
        Render::TemplatePreviewView preview(browser);
        QVERIFY(!preview.webView()->page()->scripts().find(DownloadsScriptMessageHandler::scriptName()).isEmpty());
        // Emptied so that the check below concerns the preview's link alone.
        handedOut.clear();
        preview.webView()->safePage()->openChosenLink(QUrl(u"vorlet://"_s + sampleIPNS(1)));
        QVERIFY(handedOut.isEmpty());
        Views::DesktopOpener::setOpener({});
    }

    void rightClickFillsTheContextFields()
    {
        auto view = openPage(m_pagePath);
        QVERIFY(view);
        QSignalSpy received(m_handler.get(), &DownloadsScriptMessageHandler::messageReceived);
        // This point hits the picture inside the link, so the node fields describe the image and
        // the href fields the link around it.
        QTest::mouseClick(input(*view), Qt::RightButton, {}, QPoint(100, 50));
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10'000);
        QCOMPARE(received.at(0).at(0).toString(), u"oncontextmenu"_s);
        QCOMPARE(m_handler->nodeName(), u"IMG"_s);
        QCOMPARE(m_handler->nodeId(), u"picture"_s);
        QVERIFY(m_handler->src().endsWith(u"/picture.png"_s));
        QCOMPARE(m_handler->hrefNodeName(), u"A"_s);
        QCOMPARE(m_handler->hrefNodeId(), u"outer"_s);
        QCOMPARE(m_handler->href(), u"https://example.org/elsewhere"_s);
        // Plain text: no link and no source.
        QTest::mouseClick(input(*view), Qt::RightButton, {}, QPoint(40, 135));
        // The second message must clear the link and source fields, or the values of the first
        // click would still be there.
        QTRY_VERIFY_WITH_TIMEOUT(received.size() == 2, 10'000);
        QCOMPARE(m_handler->nodeName(), u"P"_s);
        QVERIFY(m_handler->href().isEmpty() && m_handler->hrefNodeName().isEmpty() && m_handler->src().isEmpty());
    }

    void clickOnToDoTogglesThatPagesArticle()
    {
        auto view = openPage(m_pagePath);
        QVERIFY(view);
        // Hits the text of the second item, not its box, and must still tick it.
        QTest::mouseClick(input(*view), Qt::LeftButton, {}, QPoint(200, 215));
        QTRY_COMPARE_WITH_TIMEOUT(savedContent(),
                                  u"Things to do:\n\n- [ ] The first thing\n- [x] The second thing\n"_s, 10'000);
        // The box itself, clicked: the browser ticks it off again, and so does the article.
        QTest::mouseClick(input(*view), Qt::LeftButton, {}, QPoint(10, 210));
        QTRY_COMPARE_WITH_TIMEOUT(savedContent(), content, 10'000);
    }

    void pageScriptsChangeNothing()
    {
        auto view = openPage(m_pagePath);
        QVERIFY(view);
        QSignalSpy received(m_handler.get(), &DownloadsScriptMessageHandler::messageReceived);
        QSignalSpy ran(view->page(), &QWebEnginePage::loadProgress);
        bool done = false;
        QFile forgery(QStringLiteral(VORLET_TEST_DATA "/forgery.js"));
        QVERIFY(forgery.open(QIODevice::ReadOnly));
        // Without a world id the script runs in the page's main world, as the page's own scripts
        // do. A failed QVERIFY leaves only the lambda, so done stays false and the wait below
        // fails too.
        view->page()->runJavaScript(QString::fromUtf8(forgery.readAll()),
                                    [&done](const QVariant &reached) {
                                        QVERIFY(!reached.toBool());
                                        done = true;
                                    });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10'000);
        // A message that should not come cannot be waited for, so the test allows half a second
        // for one to show up.
        QTest::qWait(500);
        QVERIFY(received.isEmpty());
        QCOMPARE(savedContent(), content);
    }

    void toDoOnAPageOutsideTheLibraryChangesNothing()
    {
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(u"index.html"_s);
        // The bytes are the same, so only the location can make the difference.
        QVERIFY(QFile::copy(m_pagePath, path));
        auto view = openPage(path);
        QVERIFY(view);
        // The article is selected in the main window: still not the page's article.
        m_store->setSelectedView(Store::VorletDetailViewType::myVorlet(m_article->vorlet()));
        m_store->setSelectedArticle(m_article);
        QSignalSpy received(m_handler.get(), &DownloadsScriptMessageHandler::messageReceived);
        QTest::mouseClick(input(*view), Qt::LeftButton, {}, QPoint(200, 215));
        // The click does reach the handler here; what must not follow is a change to the article.
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10'000);
        QTest::qWait(200);
        QCOMPARE(savedContent(), content);
    }
};

QTEST_MAIN(TestScriptBridge)
#include "tst_scriptbridge.moc"
