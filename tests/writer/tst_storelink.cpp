/*
 * Checks two links between the writer and the store: drafts on disk come back when a site is
 * loaded, and the store's selection moves to an article that was just sent. The first test saves a
 * site, an article and drafts, then reads them again through a services object that holds just the
 * draft loaders. The second runs a loaded store and asks one quick-share source object for its
 * selection after each change.
 */
#include "store/librarystoreservices.h"
#include "writerfixture.h"

#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <writer/draftmodel.h>
#include <writer/storelink.h>

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;
using Store::VorletDetailViewType;
using Store::VorletStore;

class TestStoreLink final : public QObject
{
    Q_OBJECT

private:
    // A store over the fixture's library, loaded, with its timers far away.
    static std::unique_ptr<VorletStore> loadedStore()
    {
        QSettings().remove(VorletStore::lastSelectedViewKey); // a selection left by an earlier run
        Store::StoreServices services = StoreTest::libraryStoreServices();
        // Added before the store is made, because the store is constructed from this services
        // object.
        StoreLink::addDraftLoaders(services);
        auto store = std::make_unique<VorletStore>(services, VorletStore::JobIntervals{3'600'000, 3'600'000, 3'600'000});
        // Polls while events are processed, for at most 20 seconds. This function returns a value,
        // so QVERIFY can't be used here; qFatal ends the run instead.
        if (!QTest::qWaitFor([&] { return store->isLoaded(); }, 20'000))
            qFatal("the store did not load");
        return store;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Set before each test, because Qt Test drops these patterns when a test function ends.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The site loader brings the drafts on disk back: a site's new-article drafts and an
    // article's edit draft.
    void siteLoadReadsDrafts()
    {
        SiteFixture fixture;
        MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"Text"_s);
        QVERIFY(Publish::saveMyArticle(*article));
        QVERIFY(Publish::saveMyVorlet(*fixture.site));
        std::unique_ptr<DraftModel> draft(*DraftModel::createForMyVorlet(*fixture.site));
        draft->setTitle(u"Half written"_s);
        QVERIFY(draft->save());
        // Unlike the draft above, this one gets no save() call: the test relies on creation alone
        // leaving it on disk.
        std::unique_ptr<DraftModel> edit(*DraftModel::createFromArticle(*article));
        // A folder without a draft in it must be skipped, and without a warning, since a warning
        // fails the test.
        QVERIFY(QDir().mkpath(fixture.site->draftsPath() + u"/not-a-draft"_s));

        Store::StoreServices services;
        StoreLink::addDraftLoaders(services);
        Result<MyVorletModel *> loaded = services.loadMyVorlet(fixture.site->basePath());
        QVERIFY(loaded);
        std::unique_ptr<MyVorletModel> site(*loaded);
        // One, not two: the stray folder is left out and the edit draft belongs to its article.
        QCOMPARE(site->drafts()->size(), 1);
        auto *loadedDraft = qobject_cast<DraftModel *>(site->drafts()->first());
        QVERIFY(loadedDraft);
        QCOMPARE(loadedDraft->title(), u"Half written"_s);
        QCOMPARE(loadedDraft->parent(), site.get()); // moves with its site to the store's thread
        auto *loadedEdit = qobject_cast<DraftModel *>(site->articles()->first()->draft());
        QVERIFY(loadedEdit);
        QCOMPARE(loadedEdit->id(), edit->id());
        QCOMPARE(loadedEdit->parent(), site->articles()->first());
    }

    void selectionAfterSend()
    {
        SiteFixture fixture;
        std::unique_ptr<VorletStore> store = loadedStore();
        auto *site = new MyVorletModel(fixture.site->record());
        store->setMyVorlets({site});
        auto *article = new MyArticleModel(MyArticleRecord{});
        article->updateArticle([](ArticleFields &f) { f.id = QUuid::createUuid(); });
        site->setArticles(QList<MyArticleModel *>{article});

        // Built once and asked again below, so it has to read the store at each call.
        QuickShareSources sources = StoreLink::quickShareSources(*store);
        QCOMPARE(sources.myVorlets(), QList<MyVorletModel *>{site});
        QCOMPARE(sources.selection().kind, QuickShareSources::Selection::Kind::None);

        StoreLink::selectSentArticle(*store, *site, *article);
        QTRY_VERIFY(store->selectedArticle() == article);
        QCOMPARE(store->selectedView()->kind(), VorletDetailViewType::Kind::myVorlet);
        QCOMPARE(store->selectedView()->myVorletSite(), site);
        QCOMPARE(sources.selection().kind, QuickShareSources::Selection::Kind::MyVorlet);
        QCOMPARE(sources.selection().site.data(), site);

        // Already selected: left alone.
        QSignalSpy changed(store.get(), &VorletStore::selectedArticleChanged);
        StoreLink::selectSentArticle(*store, *site, *article);
        // Time for a late signal to arrive; counting at once could miss it.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 0);

        // A view is selected but it is no own site, hence Other and not None.
        store->setSelectedView(VorletDetailViewType::starred());
        QCOMPARE(sources.selection().kind, QuickShareSources::Selection::Kind::Other);
    }
};

QTEST_MAIN(TestStoreLink)
#include "tst_storelink.moc"
