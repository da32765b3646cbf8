// Links in the download-aware web view, clicked and chosen from its context menu by real mouse
// events on a page served over loopback: links into the library (a file: link naming an
// article by its id, the gateway address of an own article, a vorlet: link) show in the main
// window and go to no browser; web links go to the browser; a file: link to anything else
// opens nothing.

#include <app/shellfixture.h>

#include <media/vorletdownloadswebview.h>
#include <model/myarticlemodel.h>
#include <views/articlewebviewmodel.h>
#include <views/widgets/desktopopener.h>

#include <QMenu>
#include <QWebEngineContextMenuRequest>

#include <httplib.h>

#include <thread>

using namespace ShellTest;
using Vorlet::Media::VorletDownloadsWebView;

// Serves one page of links on 127.0.0.1.
class PageServer final
{
public:
    // The port is bound here and the thread only listens, so url() is valid as soon as the
    // constructor returns.
    explicit PageServer(std::string page)
        : m_page(std::move(page))
    {
        m_server.Get("/", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(m_page, "text/html; charset=utf-8");
        });
        // Port 0 is never asked for by hand: the system picks a free port and the call returns it.
        // It is stored before the thread starts, so no other thread sees m_port change.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~PageServer()
    {
        // Stopping comes first, because it makes listen_after_bind() return; join() alone would
        // wait for ever, and a std::thread destroyed while still joinable ends the program.
        m_server.stop();
        m_thread.join();
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/"_s.arg(m_port)); }

private:
    // Read by the server's handler through the captured this; nothing changes it after
    // construction, so it needs no lock.
    std::string m_page;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Each row of links_data() runs with a fresh view from init(), while the library, the store and
// the page server from initTestCase() serve all rows. What a link does is read from two places:
// m_opened, filled by the replaced opener, and the shared store's selection.
class TestDownloadsLinks final : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;
    // Belongs to the store, not to the test; links() compares it by address with the selected
    // article.
    Model::MyArticleModel *m_article = nullptr;
    QString m_ipns;
    std::unique_ptr<PageServer> m_server;
    std::unique_ptr<VorletDownloadsWebView> m_view;

    static Store::VorletStore &store() { return Store::VorletStore::shared(); }

    // The middle of the link with this id, in the view.
    QPoint linkCentre(const QString &id)
    {
        // runJavaScript() returns at once and answers later from the event loop, so the wait below
        // has to keep that loop running. A link at left 0, top 16, 120 wide and 18 high gives (60,
        // 25). A timeout or an answer that is not a pair gives the null point.
        QVariant answer;
        bool done = false;
        m_view->page()->runJavaScript(
            u"var r = document.getElementById('%1').getBoundingClientRect(); [r.left + r.width / 2, r.top + r.height / 2]"_s
                .arg(id),
            [&](const QVariant &value) {
                answer = value;
                done = true;
            });
        if (!QTest::qWaitFor([&] { return done; }, 10'000))
            return {};
        const QVariantList xy = answer.toList();
        return xy.size() == 2 ? QPoint(qRound(xy.at(0).toDouble()), qRound(xy.at(1).toDouble())) : QPoint();
    }

    // The web engine takes mouse events in an inner widget, which it sets as the view's focus
    // proxy; clicks sent to the view itself would not reach the page.
    QWidget *input() const { return m_view->focusProxy() ? m_view->focusProxy() : m_view.get(); }

    // Right-clicks the link and picks "Open Link" from the menu the view makes.
    bool openFromMenu(const QString &id)
    {
        const QPoint at = linkCentre(id);
        QTest::mouseClick(input(), Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        // The menu comes only after the page has answered the right click, so the search is
        // repeated and the lambda keeps the pointer it finds.
        if (!QTest::qWaitFor([&] { return (menu = m_view->findChild<QMenu *>()) && menu->isVisible(); }, 10'000))
            return false;
        // It begins with the link's own entries, no separator before them.
        if (menu->actions().isEmpty() || menu->actions().constFirst()->text() != u"Open Link"_s)
            return false;
        QAction *open = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Open Link"_s)
                open = action;
        }
        // actions() lists hidden entries too, and a user could not pick one of those.
        if (!open || !open->isVisible())
            return false;
        open->trigger();
        menu->close();
        // Succeeds only when the view has no menu child left, so a menu that is merely hidden
        // after closing fails the row.
        return QTest::qWaitFor([&] { return !m_view->findChild<QMenu *>(); }, 5'000);
    }

    void clearSelection()
    {
        // The store outlives the rows: a selection left by one row would meet the next row's
        // expectation before its link was even clicked.
        store().setSelectedArticle(nullptr);
        store().setSelectedView(std::nullopt);
        QTest::qWait(50);
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        // The home and the library are set up before the first call of store(), which then finds
        // only what this test writes.
        clearLibrary();
        // The shared store, as the application makes it.
        Store::VorletStore::setSharedServices(quietStoreServices());
        m_ipns = sampleIPNS(4);
        const QUuid site = writeOwnSite(u"Harbour"_s, m_ipns, 1);
        // The signal is awaited only while loading is unfinished; once it has gone by, the spy
        // would wait 20 s in vain.
        if (!store().isLoaded()) {
            QSignalSpy loaded(&store(), &Store::VorletStore::loaded);
            QVERIFY(loaded.wait(20'000));
        }
        Views::ArticleWebViewModel::shared().setMyVorlets(store().myVorlets());
        m_article = store().myVorlets().constFirst()->articles()->constFirst();
        const QString articleId = m_article->idString();
        // QUuid writes lower-case digits, while the site's folder under Public has upper-case
        // ones.
        const QString siteId = site.toString(QUuid::WithoutBraces).toUpper();
        const QString articleFolder = libraryRoot() + u"/Public/"_s + siteId + u'/' + articleId + u'/';
        // A real file inside the library root but outside Public, so the link is refused for what
        // it names and not because the file is missing.
        QFile secret(libraryRoot() + u"/secret.sh"_s);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("#!/bin/sh\necho hi\n");
        secret.close();
        const QString page =
            u"<!doctype html><html><body style='font: 16px sans-serif; margin: 0'>"
            "<p><a id='file' href='file://%1'>the article on disk</a></p>"
            "<p><a id='own' href='http://127.0.0.1:8080/ipns/%2/%3/'>the article on the gateway</a></p>"
            "<p><a id='site' href='vorlet://%2'>the site</a></p>"
            "<p><a id='web' href='https://example.org/page'>elsewhere</a></p>"
            "<p><a id='local' href='file://%4'>a program</a></p>"
            "</body></html>"_s.arg(articleFolder, m_ipns, articleId, secret.fileName());
        m_server = std::make_unique<PageServer>(page.toStdString());
    }

    void init()
    {
        m_opened.clear();
        Views::DesktopOpener::setOpener([this](const QUrl &url) { m_opened.append(url); });
        Views::WebViewPolicy policy;
        policy.userAgent = u"Vorlet-test"_s;
        // Only the host is compared, not the port, so this covers the test page and the gateway
        // link alike; the gateway rows still expect the article in the main window.
        policy.staysInView = [](const QUrl &url) { return url.host() == u"127.0.0.1"_s; };
        m_view = std::make_unique<VorletDownloadsWebView>(policy, [] { return u"http://127.0.0.1:8080"_s; });
        m_view->resize(600, 400);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // The spy is made before load(), so the signal cannot be missed; its argument tells
        // whether the page loaded.
        QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
        m_view->load(m_server->url());
        QVERIFY(loaded.wait(30'000));
        QVERIFY(loaded.at(0).at(0).toBool());
        QTest::qWait(300); // the bridge's channel comes up with the page
        clearSelection();
    }

    void cleanup()
    {
        // The view goes while the recorder is still in place, so nothing it opens on its way out
        // gets past the recorder.
        m_view.reset();
        Views::DesktopOpener::setOpener({});
        clearSelection();
    }

    void links_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("showsTheArticle");
        QTest::addColumn<bool>("showsTheSite");
        QTest::addColumn<QUrl>("toBrowser");
        // Five links, each clicked and chosen from the menu, make ten rows. An article link
        // expects its site to be shown as well; the vorlet: link names only the site. An empty
        // toBrowser means that nothing may be opened.
        for (const bool menu : {false, true}) {
            const char *how = menu ? "menu" : "click";
            QTest::addRow("%s-file-link-to-an-article", how) << menu << u"file"_s << true << true << QUrl();
            QTest::addRow("%s-gateway-link-to-an-article", how) << menu << u"own"_s << true << true << QUrl();
            QTest::addRow("%s-vorlet-link-to-the-site", how) << menu << u"site"_s << false << true << QUrl();
            QTest::addRow("%s-web-link", how) << menu << u"web"_s << false << false << QUrl(u"https://example.org/page"_s);
            QTest::addRow("%s-file-link-to-a-program", how) << menu << u"local"_s << false << false << QUrl();
        }
    }
    void links()
    {
        QFETCH(bool, fromMenu);
        QFETCH(QString, link);
        QFETCH(bool, showsTheArticle);
        QFETCH(bool, showsTheSite);
        QFETCH(QUrl, toBrowser);
        const QUrl page = m_view->url();
        if (fromMenu)
            QVERIFY(openFromMenu(link));
        else
            QTest::mouseClick(input(), Qt::LeftButton, {}, linkCentre(link));
        const auto siteShown = [] {
            return store().selectedView() && store().selectedView()->myVorletSite()
                && store().selectedView()->myVorletSite()->name() == u"Harbour"_s;
        };
        // Expected effects are polled for first. That something did not happen can be checked only
        // after the pause further down.
        if (showsTheSite)
            QTRY_VERIFY_WITH_TIMEOUT(siteShown(), 10'000);
        // QCOMPARE needs the same type on both sides, hence the cast to the base class.
        if (showsTheArticle)
            QTRY_COMPARE_WITH_TIMEOUT(store().selectedArticle(), static_cast<Model::ArticleModel *>(m_article), 10'000);
        if (!toBrowser.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{toBrowser}, 10'000);
        QTest::qWait(500); // whatever else would follow has had its time
        // The whole list is compared, so a web link handed to the browser twice fails as well.
        QCOMPARE(m_opened, toBrowser.isEmpty() ? QList<QUrl>{} : QList<QUrl>{toBrowser});
        if (!showsTheSite)
            QVERIFY(!siteShown());
        if (!showsTheArticle)
            QVERIFY(store().selectedArticle() != m_article);
        // The page stays where it was.
        QCOMPARE(m_view->url(), page);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestDownloadsLinks)
#include "tst_downloadslinks.moc"
