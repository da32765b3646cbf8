// The site info sheet over a real store and site: the status line, the Markdown description,
// the share link, Publish (closes at once, publishes on: here the site waits for the node), the
// publishing state, Edit.

#include "sheetfixture.h"
#include <app/composeservices.h>

#include <views/sheets/myvorletinfoview.h>
#include <views/widgets/elidedlabel.h>

#include <model/myvorletmodel.h>

#include <QApplication>
#include <QClipboard>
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

    // A CID as long as a real one is shortened in the middle to the sheet's width, never cut at
    // its edge, and is whole in its tooltip; one click copies it, as it copies the IPNS name.
    void longNamesAreShortenedAndCopiedWhole()
    {
        const QString cid = u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s;
        SheetFixture::SheetSite fixture([&](MyVorletRecord &record) { record.lastPublishedCID = cid; });
        QVERIFY(fixture.site);
        MyVorletInfoView sheet(*fixture.site, *fixture.store, Vorlet::App::composeSiteSheetServices(*fixture.store));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        ElidedLabel *label = sheet.cidLabel();
        QVERIFY2(label->isElided(), qPrintable(label->text()));
        const QStringList ends = label->text().split(QChar(0x2026));
        QCOMPARE(ends.size(), 2);
        QVERIFY(cid.startsWith(ends.at(0)) && cid.endsWith(ends.at(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
        QVERIFY(sheet.rect().contains(QRect(label->mapTo(&sheet, QPoint()), label->size())));
        QCOMPARE(label->toolTip(), cid);
        QTest::mouseClick(sheet.copyCidButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), cid);
        QTest::mouseClick(sheet.copyIpnsButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), fixture.site->record().ipns);
    }
};

QTEST_MAIN(TestMyVorletInfoView)
#include "tst_myvorletinfoview.moc"
