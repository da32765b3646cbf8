// The site picker sheet over a real store: its rows, a click on one, "Cancel"; and its
// screenshots, light and dark, when VORLET_SCREENSHOT_DIR is set (tests/views/screenshots.sh).

#include "store/librarystoreservices.h"
#include "store/storefixture.h"

#include <views/sheets/importarticlessitepicker.h>

#include <store/articlepackage.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;
using namespace StoreFixture;

// Roles not listed here are not overridden, so a widget that paints with another role needs that
// role added before its dark screenshot can be judged.
static QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd8));
    return p;
}

class TestImportArticlesSitePicker final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Fusion ships with Qt, so the sheet is laid out and drawn without the desktop's own
        // style. The application takes ownership of the style object.
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    }

    void rowsChooseAndCancel()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Field Notes"_s);
        writeOwnSite(library.root(), u"Kitchen"_s);
        writeOwnSite(library.root(), u"Old"_s, true);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        // A waiting package has to be there before Cancel is clicked, or the later check that the
        // list is empty would prove nothing.
        store.importingArticleURLs = {QUrl::fromLocalFile(u"/tmp/a.post"_s)};
        store.importingArticlesAsPosts = true;
        store.setIsShowingVorletPicker(true);

        QList<MyVorletModel *> chosen;
        ImportArticlesSitePicker picker(store, [&](MyVorletModel *site) { chosen.append(site); });
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.size(), QSize(360, 480));
        QCOMPARE(picker.findChild<QLabel *>(u"header"_s)->text(), u"Choose Site to Import Posts"_s);
        const QList<QPushButton *> rows = picker.findChildren<QPushButton *>(u"site"_s);
        QStringList names;
        for (QPushButton *row : rows)
            names.append(row->accessibleName());
        // Order counts as well as content: the click below takes row 1 and expects the site at
        // index 1 of the store's list.
        QCOMPARE(names, StoreFixture::names(store.myVorlets()));

        if (const QByteArray folder = qgetenv("VORLET_SCREENSHOT_DIR"); !folder.isEmpty()) {
            picker.grab().save(QString::fromLocal8Bit(folder) + u"/ImportArticlesSitePicker-light.png"_s);
            // The palette belongs to the whole application, so the light one is kept and put back.
            // Events are processed in between so that the sheet has taken the dark colours before
            // it is grabbed.
            const QPalette light = QApplication::palette();
            QApplication::setPalette(darkPalette());
            QCoreApplication::processEvents();
            picker.grab().save(QString::fromLocal8Bit(folder) + u"/ImportArticlesSitePicker-dark.png"_s);
            QApplication::setPalette(light);
        }

        // The second row, because a picker that handed over the first site whatever was clicked
        // would pass with row 0.
        QTest::mouseClick(rows.at(1), Qt::LeftButton);
        QCOMPARE(chosen, QList<MyVorletModel *>{store.myVorlets().at(1)});
        QVERIFY(!picker.isVisible());

        // Cancel closes the picker and forgets the waiting packages.
        ImportArticlesSitePicker again(store, [&](MyVorletModel *site) { chosen.append(site); });
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTest::mouseClick(again.findChild<QPushButton *>(u"cancel"_s), Qt::LeftButton);
        QVERIFY(!store.isShowingVorletPicker());
        QVERIFY(store.importingArticleURLs.isEmpty());
        QVERIFY(!again.isVisible());
        // Both pickers append to the same list, so a count still at 1 shows that Cancel did not
        // report a site.
        QCOMPARE(chosen.size(), 1);
    }

    void closesWhenThePickerFlagGoesDown()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"One"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        // This flag picks the wording: true gave "Posts" in the header of the test above, false
        // gives "Articles" in the window title here.
        store.importingArticlesAsPosts = false;
        store.setIsShowingVorletPicker(true);
        ImportArticlesSitePicker picker(store, [](MyVorletModel *) {});
        QCOMPARE(picker.windowTitle(), u"Choose Vorlet to Import Articles"_s);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // No click and no turn of the event loop comes before the check, so the sheet has to hide
        // while the flag is being set.
        store.setIsShowingVorletPicker(false);
        QVERIFY(!picker.isVisible());
    }
};

QTEST_MAIN(TestImportArticlesSitePicker)
#include "tst_importarticlessitepicker.moc"
