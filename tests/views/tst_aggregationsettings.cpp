// The aggregation sheet over a real site of a real store: what it shows when it opens, "OK"
// storing the edited sources and starting a run, "Aggregate Now" running with what is stored,
// "Cancel" and Escape changing nothing; and its screenshots when VORLET_SCREENSHOT_DIR is set
// (tests/views/screenshots.sh, once per colour scheme).

#include "aggregation/aggregationfixture.h"

#include <views/sheets/aggregationsettings.h>
#include <views/widgets/apppalette.h>

#include <model/myvorletrecord.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Views;

// Reads the site's record back from its file, so a comparison covers what was written and not just
// the model in memory. A record that cannot be loaded comes back default-constructed; the caller's
// comparison then has to notice it.
static MyVorletRecord storedRecord(const MyVorletModel &site)
{
    Result<MyVorletRecord> record = loadMyVorletRecord(site.recordPath());
    return record ? *record : MyVorletRecord();
}

class TestAggregationSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard writable locations to folders of their own, so it is
        // switched on before a fixture or a sheet is made.
        QStandardPaths::setTestModeEnabled(true);
        AppPalette::apply(*qApp);
    }

    void opensWithTheSitesSettings()
    {
        AggregationFixture fixture;
        AggregationSettings sheet(fixture.site(), fixture.services(u"http://127.0.0.1:9"_s));
        QCOMPARE(sheet.width(), AggregationSettings::sheetWidth);
        QCOMPARE(sheet.selectedTab(), u"aggregation"_s);
        QCOMPARE(sheet.findChild<QPlainTextEdit *>(u"newSites"_s)->toPlainText(), QString());
        QVERIFY(!sheet.findChild<QCheckBox *>(u"reuseOriginalID"_s)->isChecked());

        // The second sheet is built after the sources change, because the first one was filled
        // when it was constructed. The comment line "# later" has to reach the editor as it was
        // stored.
        fixture.setSources({u"ada.eth"_s, u"# later"_s}, true);
        AggregationSettings again(fixture.site(), fixture.services(u"http://127.0.0.1:9"_s));
        QCOMPARE(again.findChild<QPlainTextEdit *>(u"newSites"_s)->toPlainText(), u"ada.eth\n# later"_s);
        QVERIFY(again.findChild<QCheckBox *>(u"reuseOriginalID"_s)->isChecked());
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<bool>("runs");
        // The same list that buttons() stores before it opens the sheet; rows that must not save
        // the edits expect it back.
        const QStringList before{u"old.eth"_s};
        // The editor ends up with five lines: two spaces, an empty one, the feed, ada.eth, and the
        // empty line after the last Return. Three are stored: the empty lines go, the line of
        // spaces stays.
        QTest::newRow("ok") << u"ok"_s << QStringList{u"  "_s, u"http://127.0.0.1:9/feed.xml"_s, u"ada.eth"_s} << true
                            << true;
        QTest::newRow("aggregate-now") << u"aggregateNow"_s << before << false << true;
        QTest::newRow("cancel") << u"cancel"_s << before << false << false;
        QTest::newRow("escape") << u"escape"_s << before << false << false;
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, stored);
        QFETCH(bool, reuse);
        QFETCH(bool, runs);
        AggregationFixture fixture;
        fixture.setSources({u"old.eth"_s});
        MyVorletModel *site = fixture.site();
        AggregationSettings sheet(site, fixture.services(u"http://127.0.0.1:9"_s));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Both spies are set up before the click, so a signal sent while the click is still being
        // handled is counted.
        QSignalSpy dismissed(&sheet, &AggregationSettings::dismissRequested);
        QSignalSpy aggregating(&fixture.store(), &Store::VorletStore::isAggregatingChanged);

        auto *editor = sheet.findChild<QPlainTextEdit *>(u"newSites"_s);
        editor->clear();
        for (const QString &line : {u"  "_s, QString(), u"http://127.0.0.1:9/feed.xml"_s, u"ada.eth"_s}) {
            QTest::keyClicks(editor, line);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        // The box is ticked in each row of the table, also where the stored flag must stay false,
        // so those rows show that the tick was dropped.
        QTest::mouseClick(sheet.findChild<QCheckBox *>(u"reuseOriginalID"_s), Qt::LeftButton);
        // Escape goes to the text editor, not to the sheet, so it has to work while the user is
        // typing.
        if (button == u"escape"_s)
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet.findChild<QPushButton *>(button), Qt::LeftButton);

        // Compared without waiting: dismissing the sheet and storing the record have to be
        // finished when the click or key press returns.
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(site->record().aggregation, stored);
        QCOMPARE(storedRecord(*site).aggregation, stored);
        QCOMPARE(storedRecord(*site).reuseOriginalID, reuse);
        // A run ends later, through the event loop, so its closing message is polled for. Without
        // a run, the aggregating flag must not have changed even once.
        if (runs)
            QTRY_COMPARE(fixture.store().currentTaskMessage(), u"Aggregation completed"_s);
        else
            QCOMPARE(aggregating.size(), 0);
    }

    void screenshot()
    {
        const QByteArray folder = qgetenv("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("VORLET_SCREENSHOT_DIR is not set");
        AggregationFixture fixture;
        fixture.setSources({u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s, u"# friends"_s,
                            u"ada.eth"_s, u"https://blog.example/index.xml"_s});
        AggregationSettings sheet(fixture.site(), fixture.services(u"http://127.0.0.1:9"_s));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The scheme is part of the file name, so the dark and the light run do not overwrite each
        // other's picture.
        const QString scheme = AppPalette::isDark() ? u"dark"_s : u"light"_s;
        QVERIFY(sheet.grab().save(QString::fromLocal8Bit(folder) + u"/AggregationSettings-"_s + scheme + u".png"_s));
    }
};

QTEST_MAIN(TestAggregationSettings)
#include "tst_aggregationsettings.moc"
