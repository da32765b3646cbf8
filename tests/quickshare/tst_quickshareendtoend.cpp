// A picture dropped on the main window, posted from the composer, against the real bundled
// node: the article and its pages are made, the site is rendered and published, and its name
// resolves to the new site identifier through the node's gateway.

#include "store/librarystoreservices.h"
#include <publish/launcheddaemon.h>
#include <publish/librarysandbox.h>

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <app/appcontentview.h>
#include <app/composeservices.h>
#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/ipfspublishingnode.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/sitefiles.h>
#include <render/template.h>
#include <sitebuild/siterender.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <writer/storelink.h>
#include <writer/quickshare/vorletquickshareview.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QCoroTask>
#include <QDragEnterEvent>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;

// One slot carries the whole scenario, and the daemon it needs is started once in initTestCase and
// kept in the members. Node, store, templates and composer work together here as in the
// application, so each step leans on the one before it: a drop that is refused leaves nothing to
// post, and a post that fails leaves nothing to resolve.
class TestQuickShareEndToEnd final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_emptyRoot;
    // Empty until initTestCase has set the environment, so nothing of the daemon is built before
    // the temporary home is in place. fetch dereferences it, and so needs a launch that went well.
    std::optional<LaunchedDaemon> m_launched;
    std::shared_ptr<Publish::IPFSPublishingNode> m_node;
    // A blocking GET through the node's gateway on this machine, with the event loop running while
    // it waits. A network error gives an empty array, so callers must compare with something that
    // is not empty.
    QByteArray fetch(const QString &path)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(*m_launched->daemon->gatewayPort()).arg(path)));
        request.setTransferTimeout(20'000);
        // Declared after the manager, so the reply is destroyed first. In the other order the
        // manager would delete it as its child and the pointer would delete it again.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20'000);
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // These come before the launch and before any path is asked for: QStandardPaths derives
        // its folders from them, and a child process inherits the environment as it stands when it
        // starts.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        m_launched.emplace();
        // An empty text means success. When the check below fails, Qt Test runs no test slot, so
        // dropAndPost never meets a daemon without a gateway port.
        const QString failed = m_launched->launch();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_node = m_launched->node;
    }

    void cleanupTestCase()
    {
        // This reference is given up first, so the class holds nothing of the node any more when
        // the daemon's object goes.
        m_node.reset();
        m_launched.reset();
    }

    void dropAndPost()
    {
        LibrarySandbox library;
        // Removed before the store is made, so that it finds no selection kept in the settings.
        QSettings().remove(Store::VorletStore::lastSelectedViewKey);
        for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == u"Plain"_s && entry.base)
                QVERIFY(Render::SiteFiles::copyFolder(*entry.base, library.root() + u"/Templates/Plain"_s));
        }
        const QString plainFolder = library.root() + u"/Templates/Plain"_s;
        const auto copyAssets = [plainFolder](MyVorletModel &site) {
            // The loaded template is a temporary that lives to the end of this statement, long
            // enough for the copy. The folder is captured by value, so the callback holds its own
            // path.
            return Render::SiteFiles::copyTemplateAssets(site, Render::Template::load(plainFolder).get());
        };
        // A store that holds the site, as the application's after its load.
        Store::StoreServices services = StoreTest::libraryStoreServices();
        Writer::StoreLink::addDraftLoaders(services);
        // Empty folders of its own: the store starts with no sites, the test gives it one.
        services.myRootPath = [this] { return m_emptyRoot.filePath(u"My"_s); };
        services.followingRootPath = [this] { return m_emptyRoot.filePath(u"Following"_s); };
        QVERIFY(QDir().mkpath(m_emptyRoot.filePath(u"My"_s)));
        QVERIFY(QDir().mkpath(m_emptyRoot.filePath(u"Following"_s)));
        Store::VorletStore store(services, {3'600'000, 3'600'000, 3'600'000});
        // The store's own loading has to be over before setMyVorlets puts the test's site in.
        QTRY_VERIFY(store.isLoaded());
        Result<MyVorletModel *> made = QCoro::waitFor(Publish::createMyVorlet(u"Harbour Log"_s, u"Boats"_s, u"Plain"_s, m_node, copyAssets));
        QVERIFY2(made, made ? "" : qPrintable(made.error().message + u' ' + made.error().detail));

        MyVorletModel *site = *made;
        store.setMyVorlets({site});

        Writer::VorletQuickShareViewModel &model = Writer::VorletQuickShareViewModel::shared();
        model.setSources(Writer::StoreLink::quickShareSources(store));
        bool published = false;
        Writer::DraftSendHooks hooks = App::composeDraftSendHooks(store);
        hooks.select = [&store](MyVorletModel &s, MyArticleModel &a) { Writer::StoreLink::selectSentArticle(store, s, a); };
        // The hook starts a coroutine, drops its task and returns, so the post can finish while
        // the site is still being rendered and published. The lambda captures nothing on purpose:
        // its closure is gone once the call returns, while parameters are copied into the
        // coroutine's frame and last as long as it does.
        hooks.publish = [this, &published](MyVorletModel &s, MyArticleModel &) {
            // The application's follow-up, on this test's node.
            [](QPointer<MyVorletModel> target, std::shared_ptr<Publish::IPFSPublishingNode> node, bool *done) -> QCoro::Task<> {
                QCoro::Task<Result<>> rendering = Render::SiteRender::savePublic(*target, App::composeSiteBuildHooks());
                // The site may be deleted while the render is suspended, so the QPointer is tested
                // again before use. Either way out leaves the flag false, and the wait for it
                // further down runs into its timeout.
                if (!co_await std::move(rendering) || !target)
                    co_return;
                QCoro::Task<Result<>> publishing = Publish::publishMyVorlet(target.data(), node);
                *done = bool(co_await std::move(publishing));
            }(QPointer<MyVorletModel>(&s), m_node, &published);
        };

        // The drop on the main window opens the composer with the picture.
        QImage image(800, 500, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        const QString picture = m_home.filePath(u"harbour.png"_s);
        QVERIFY(image.save(picture));
        App::ShellServices shell = App::composeServices(store);
        model.setSendHooks(hooks); // in place of what the composition gave the shared composer
        App::AppContentView content(store, shell);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(picture)});
        // Both events are sent straight to the widget, so no pointer or window manager takes part.
        // The drop follows only once the enter was accepted, as a window system would have it.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &drop);
        QTRY_VERIFY(store.isQuickSharing());

        // Built by hand on the same shared model and store as the main window, so it shows what
        // the drop prepared; the title taken from the file's name proves that.
        Writer::VorletQuickShareView composer(model, store, false);
        composer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&composer));
        QCOMPARE(composer.titleField()->text(), u"harbour.png"_s);
        QTest::keyClicks(composer.editor(), u"Out at dawn."_s);
        QTest::mouseClick(composer.postButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isQuickSharing(), 60'000);

        QCOMPARE(site->articles()->size(), 1);
        MyArticleModel *article = site->articles()->first();
        // Only the end is compared, since the typed text comes after whatever the content begins
        // with, three line breaks further on.
        QVERIFY(article->content().endsWith(u"\n\n\nOut at dawn."_s));
        QVERIFY(QFile::exists(article->publicBasePath() + u"/harbour.png"_s));
        QVERIFY(QFile::exists(article->publicBasePath() + u"/index.html"_s));
        // A wait of its own, because the composer closes without waiting for the coroutine to
        // publish.
        QTRY_VERIFY_WITH_TIMEOUT(published, 60'000);
        QTRY_COMPARE(store.selectedArticle(), article);

        const QString cid = site->record().lastPublishedCID.value_or(QString());
        QVERIFY(!cid.isEmpty());
        // Identifiers follow from content, so adding the unchanged public folder again must give
        // the published one. A different result would mean that the folder on disk is not what was
        // published.
        QCOMPARE(QCoro::waitFor(m_node->addDirectory(site->publicBasePath())).value_or(QString()), cid);
        const Result<QByteArray> resolved =
            QCoro::waitFor(m_node->runAPICommand(u"name/resolve"_s, {{u"arg"_s, site->record().ipns}}, 30));
        QVERIFY(resolved);
        QCOMPARE(QJsonDocument::fromJson(*resolved).object().value(u"Path"_s).toString(), u"/ipfs/"_s + cid);
        // The closing slash asks for the article's folder, for which the gateway serves
        // index.html.
        const QByteArray page = fetch(u"/ipns/"_s + site->record().ipns + u'/' + article->idString() + u'/');
        QVERIFY2(page.contains("Out at dawn."), page.left(200).constData());
        QCOMPARE(fetch(u"/ipns/"_s + site->record().ipns + u'/' + article->idString() + u"/harbour.png"_s).size(),
                 QFileInfo(picture).size());
        // The shared model outlives this slot, but the store behind its sources is a local
        // variable.
        model.setSources({});
    }
};

QTEST_MAIN(TestQuickShareEndToEnd)
#include "tst_quickshareendtoend.moc"
