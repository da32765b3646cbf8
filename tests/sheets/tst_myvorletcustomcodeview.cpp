// The custom code sheet: three QScintilla HTML editors; OK stores the six fields as typed,
// saves the record and rebuilds; Cancel writes nothing.

#include "publish/debuglinecapture.h"
#include <app/composeservices.h>
#include <templatestore/templatestore.h>
#include "sheetfixture.h"

#include <views/sheets/codeeditorview.h>
#include <views/sheets/myvorletcustomcodeview.h>
#include <views/sheets/tabbedsheetframe.h>

#include <model/myvorletmodel.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTabWidget>

// The QScintilla headers use the bare words signals and slots. They are defined for these two
// includes only and removed again after them, so that no later code picks them up.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

// A single test follows one sheet from loading to OK, then opens a second one for Cancel. Index 0
// is the head, 1 the start of the body and 2 its end, for tabs, switches and editors alike.
class TestMyVorletCustomCodeView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        SheetFixture::startTestCase();
        SheetFixture::useNodeProgram();
        QVERIFY(Render::TemplateStore::shared().load());
    }

    // The order matters: the record is seeded before the sheet loads it, and the old page is
    // removed before OK so that only a new build can bring it back.
    void okStoresSavesAndRebuilds()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        MyVorletModel *site = fixture.site;
        VorletStore &store = *fixture.store;
        // Gives the third editor something to load, and something that emptying it must later
        // remove.
        site->update([](MyVorletRecord &record) { record.customCodeBodyEnd = u"<script>old()</script>"_s; });
        const SiteSheetServices services = Vorlet::App::composeSiteSheetServices(store);
        const QString page = site->publicBasePath() + u"/index.html"_s;
        QFile::remove(page);

        // Has to exist before the sheet, which writes its "Loaded" line while it is being
        // constructed.
        DebugLineCapture lines;
        MyVorletCustomCodeView sheet(*site, store, services);
        QVERIFY(lines.has(u"Loaded"_s));
        QCOMPARE(sheet.frame()->tabs()->count(), 3);
        QCOMPARE(sheet.frame()->tabs()->tabText(1), u"Body Start"_s);
        QCOMPARE(sheet.switchOf(0)->text(), u"Enable custom code inside <head></head>"_s);
        QsciScintilla *head = sheet.editor(0)->editor();
        QVERIFY(qobject_cast<QsciLexerHTML *>(head->lexer()));
        QCOMPARE(sheet.editor(0)->themeName(), u"friendship-bracelet"_s);
        QCOMPARE(head->wrapMode(), QsciScintilla::WrapWord);
        // The stored code is in the editor as soon as the sheet exists, without its tab being
        // opened.
        QCOMPARE(sheet.editor(2)->text(), u"<script>old()</script>"_s);

        // The line break at the end is deliberate: the stored text is later compared with it, so
        // trimming would show.
        head->setText(u"<meta name=\"x\" content=\"1\">\n"_s);
        QVERIFY(lines.has(u"Content Change"_s));
        sheet.switchOf(0)->setChecked(true);
        sheet.editor(1)->setText(u"<div id=\"top\"></div>"_s); // stored though its switch is off
        sheet.editor(2)->setText(QString());                     // empty, not absent
        // The picture is taken of a sheet of its own, so the sample code never enters the editors
        // whose contents OK stores below.
        SheetFixture::screenshots(u"MyVorletCustomCodeView"_s, [&]() -> std::unique_ptr<QWidget> {
            auto shown = std::make_unique<MyVorletCustomCodeView>(*site, store, services);
            shown->editor(0)->setText(u"<!-- analytics -->\n<script async src=\"https://example.com/a.js\" "
                                      "data-site=\"notes\"></script>\n<link rel=\"me\" href=\"https://example.com/@ann\">"_s);
            shown->switchOf(0)->setChecked(true);
            return shown;
        });

        QSignalSpy dismissed(&sheet, &MyVorletCustomCodeView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 1);
        const MyVorletRecord &record = site->record();
        QCOMPARE(record.customCodeHeadEnabled, std::optional<bool>(true));
        // Stored to the last character, line break included.
        QCOMPARE(record.customCodeHead, std::optional<QString>(u"<meta name=\"x\" content=\"1\">\n"_s));
        // A switch nobody touched is stored as false, not left absent.
        QCOMPARE(record.customCodeBodyStartEnabled, std::optional<bool>(false));
        QCOMPARE(record.customCodeBodyStart, std::optional<QString>(u"<div id=\"top\"></div>"_s));
        // An optional that holds an empty text. It differs from an absent one, so a field cleared
        // to nothing would fail here.
        QCOMPARE(record.customCodeBodyEnd, std::optional<QString>(QString()));
        // The site is built again with the code: the head's, not the switched-off body start's.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(page) && !site->isRebuilding(), 20000);
        QFile built(page);
        QVERIFY(built.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(built.readAll());
        QVERIFY(html.contains(u"<meta name=\"x\" content=\"1\">"_s));
        // The body start's code is in the record but its switch is off, so the build must leave it
        // out.
        QVERIFY(!html.contains(u"<div id=\"top\"></div>"_s));
        // The file on disk must agree with the model: OK saves, and does not only change what is
        // in memory.
        const Result<MyVorletRecord> stored = loadMyVorletRecord(site->recordPath());
        QVERIFY(stored);
        QCOMPARE(stored->customCodeHead, record.customCodeHead);

        // Cancel (and Escape) write nothing.
        MyVorletCustomCodeView again(*site, store, services);
        // A change that must be lost again: after Cancel the head's code is still the one OK
        // stored.
        again.editor(0)->setText(u"<b>"_s);
        QTest::mouseClick(again.frame()->cancelButton(), Qt::LeftButton);
        QCOMPARE(site->record().customCodeHead, record.customCodeHead);
    }
};

// Runs the class under a QApplication. The moc output included after it belongs to the class
// above.
QTEST_MAIN(TestMyVorletCustomCodeView)
#include "tst_myvorletcustomcodeview.moc"
