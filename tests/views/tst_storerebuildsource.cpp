// The rebuild sheet fed by the central store: the counter the site build keeps reaches the
// store, the sheet takes its total from there and its title from the selected own site, and
// every article the rebuild finishes counts.

#include "store/librarystoreservices.h"
#include <store/storefixture.h>

#include <views/storerebuildsource.h>

#include <sitebuild/rebuildprogress.h>

#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Store;
using namespace StoreFixture;

class TestStoreRebuildSource final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startTestCase(); }
    void init() { startTest(); }

    void rebuildOfTheSelectedSite()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Field Notes"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        // The title comes from the selected site, so the selection is made before the view exists.
        store.setSelectedView(VorletDetailViewType::myVorlet(store.myVorlets().constFirst()));

        Render::RebuildProgress &rebuild = Render::RebuildProgress::shared();
        // Started before the view is shown, because the view takes its total at that moment and
        // must find 3 there.
        rebuild.start(3);
        QCOMPARE(store.rebuildTasks(), 3);
        QVERIFY(store.isRebuilding());

        QWidget window;
        auto *view = new Views::RebuildProgressView(Views::storeRebuildSource(store), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->total(), 3);
        QCOMPARE(view->titleText(), u"Rebuilding Field Notes"_s);

        rebuild.step();
        rebuild.step();
        // Two steps have to do two things: lower the store's counter from 3 to 1 and raise the
        // view's count to 2. The total stays 3.
        QVERIFY(QTest::qWaitFor([&] { return view->completed() == 2; }, 5'000));
        QCOMPARE(store.rebuildTasks(), 1);
        QCOMPARE(view->counterText(), u"2/3 items done"_s);
        // The progress object is shared and outlives this test. One task is still open, so the
        // rebuild is ended explicitly, and the store must follow despite the remaining task.
        rebuild.setRebuilding(false);
        QVERIFY(!store.isRebuilding());
    }

    void nothingSelected()
    {
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        // The same source is asked twice, first without a selection and then with the starred
        // list, so it has to look at the selection on each call.
        const Views::RebuildProgressSource source = Views::storeRebuildSource(store);
        QVERIFY(!source.selectedOwnSite());
        store.setSelectedView(VorletDetailViewType::starred());
        QVERIFY(!source.selectedOwnSite());
    }
};

QTEST_MAIN(TestStoreRebuildSource)
#include "tst_storerebuildsource.moc"
