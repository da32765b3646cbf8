// The site info sheet over a real store and site: the status line, the Markdown description,
// the share link, Publish (closes at once, publishes on: here the site waits for the node), the
// publishing state, Edit.

#include "sheetfixture.h"
#include <app/composeservices.h>

#include <views/sheets/myvorletinfoview.h>

#include <model/myvorletmodel.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

class TestMyVorletInfoView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SheetFixture::startTestCase(); }

    void showsAndActs()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        MyVorletModel *site = fixture.site;
        VorletStore &store = *fixture.store;
        site->update([](MyVorletRecord &record) { record.about = u"Walks and *birds*, [more](https://example.com)."_s; });
        const SiteSheetServices services = Vorlet::App::composeSiteSheetServices(store);

        MyVorletInfoView sheet(*site, store, services);
        QCOMPARE(sheet.statusLabel()->text(), u"Never Published"_s);
        QCOMPARE(sheet.aboutLabel()->textFormat(), Qt::MarkdownText);
        QCOMPARE(MyVorletInfoView::shareLink(*site), QUrl(u"vorlet://k51qzi5uqu5dabcdwxyz"_s));
        SheetFixture::screenshots(u"MyVorletInfoView"_s, [&]() -> std::unique_ptr<QWidget> {
            return std::make_unique<MyVorletInfoView>(*site, store, services);
        });

        site->update([](MyVorletRecord &record) { record.lastPublished = QDateTime::currentDateTimeUtc().addSecs(-600); });
        QVERIFY(sheet.statusLabel()->text().startsWith(u"Published "_s));
        site->setPublishing(true);
        QCOMPARE(sheet.publishButton()->text(), u"Publishing"_s);
        QVERIFY(!sheet.publishButton()->isEnabled());
        site->setPublishing(false);
        QCOMPARE(sheet.publishButton()->text(), u"Publish"_s);

        QSignalSpy dismissed(&sheet, &MyVorletInfoView::dismissRequested);
        QTest::mouseClick(sheet.publishButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 1);
        // The store's publish: with the node not running, the site waits for it (its sidebar
        // row says so); the node's return publishes it (the publish paths' own test).
        QTRY_VERIFY(store.isWaitingForNode(*site));
        QTest::mouseClick(sheet.editButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 2);
        QVERIFY(store.isEditingVorlet());
        QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 3);
    }
};

QTEST_MAIN(TestMyVorletInfoView)
#include "tst_myvorletinfoview.moc"
