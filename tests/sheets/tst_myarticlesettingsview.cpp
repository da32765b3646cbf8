// The article settings sheet over a real store and site: the slug alerts with their texts, a
// slug change with its link and the old slug folder removed, the navigation weight and the tag
// rules as tables.

#include "publish/debuglinecapture.h"
#include <app/composeservices.h>
#include <templatestore/templatestore.h>
#include "sheetfixture.h"

#include <views/sheets/myarticlesettingsview.h>
#include <views/sheets/myarticlesettingsviewmodel.h>
#include <views/sheets/tabbedsheetframe.h>
#include <views/widgets/myvorletlabelview.h>

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <model/myvorletmodel.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

// A store and site with two articles, shared by the tests as their starting point: walk is the one
// being edited, about is the one it can collide with.
struct ArticleSite : SheetFixture::SheetSite
{
    MyArticleModel *walk = nullptr;  // slug "old-walk"
    MyArticleModel *about = nullptr; // a page with slug "about"

    // The titles given to the base are the only handle for telling the two articles apart
    // afterwards, so a renamed title here must also be renamed in the loop below.
    ArticleSite()
        : SheetSite({}, {{u"Hill Walk"_s, QDateTime::currentDateTimeUtc().addDays(-2), {}, {}},
                         {u"About"_s, QDateTime::currentDateTimeUtc().addDays(-1), {}, {}}})
    {
        // Without a site both pointers stay null.
        if (!site)
            return;
        // A list that cannot be had counts as empty, so the pointers stay null then too. The
        // conditional picks the member to assign to: "About" goes to about, any other title to
        // walk.
        for (MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>())) {
            (article->title() == u"About"_s ? about : walk) = article;
            QDir().mkpath(article->publicBasePath()); // as the post's send left it
        }
        // The slug the sheet opens with. The "unchanged" row types the same one again, and the
        // link test expects the folder of this name to go.
        walk->update([](MyArticleFields &fields) { fields.slug = u"old-walk"_s; });
        // A page rather than a post, so that the duplicate row shows that slugs are unique across
        // both kinds.
        about->update([](MyArticleFields &fields) {
            fields.slug = u"about"_s;
            fields.articleType = ArticleType::Page;
        });
    }
};

// Each test builds its own ArticleSite, so no edit reaches the next row. A test fills the
// controls, found by their object names, clicks OK or Cancel, and then reads the article's fields,
// and where it matters the record on disk as well.
class TestMyArticleSettingsView final : public QObject
{
    Q_OBJECT

private:
    // The sheet gets its services as the application composes them, so a test of OK covers the
    // saving and building behind it too.
    static SiteSheetServices services(VorletStore &store) { return Vorlet::App::composeSiteSheetServices(store); }

private Q_SLOTS:
    // Runs once before the other tests. When a check in here fails, Qt Test runs none of them.
    void initTestCase()
    {
        SheetFixture::startTestCase();
        SheetFixture::useNodeProgram();
        QVERIFY(Render::TemplateStore::shared().load());
    }

    // An empty message stands for an accepted slug. %1 is the id of the article that holds the
    // slug, known only once the fixture exists.
    void slugAlerts_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("debugLine");
        const QString requirement = MyArticleSettingsViewModel::slugRequirement;
        QTest::newRow("capital") << u"Hill"_s << requirement << u"Provided slug is not valid: \"Hill\""_s;
        QTest::newRow("space") << u"hill walk"_s << requirement << u"Provided slug is not valid: \"hill walk\""_s;
        QTest::newRow("path") << u"../walk"_s << requirement << u"Provided slug is not valid: \"../walk\""_s;
        QTest::newRow("used-by-a-page") << u"about"_s << u"The slug is already used by About (ID: %1). Please choose a different slug."_s
                                        << u"Provided slug is not unique: \"about\""_s;
        // Digits alone and a single hyphen pass: the rule refuses capitals, spaces, dots and
        // slashes but does not ask for a letter.
        QTest::newRow("digits") << u"2024"_s << QString() << QString();
        QTest::newRow("one-hyphen") << u"-"_s << QString() << QString();
        // The article's own slug is no duplicate of itself.
        QTest::newRow("unchanged") << u"old-walk"_s << QString() << QString();
    }

    void slugAlerts()
    {
        QFETCH(QString, slug);
        QFETCH(QString, message);
        QFETCH(QString, debugLine);
        ArticleSite fixture;
        QVERIFY(fixture.walk && fixture.about);
        // A text without %1 comes back unchanged, so this line serves every row.
        message = message.arg(JSONCoder::encodeUuid(fixture.about->id()));
        // Captures from here on, since the refusal writes its line during the click on OK.
        DebugLineCapture lines;
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        sheet.show();
        // A second, valid edit beside the slug: if a refusal wrote part of the sheet, the title
        // would give it away.
        sheet.control<QLineEdit>(u"title"_s)->setText(u"Changed"_s);
        sheet.control<QLineEdit>(u"slug"_s)->setText(slug);
        QSignalSpy dismissed(&sheet, &MyArticleSettingsView::dismissRequested);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        // The click has returned while the alert is still open, so the sheet must not run the
        // alert in an event loop of its own. With exec() the test would hang in the click.
        auto *alert = sheet.findChild<QMessageBox *>(u"slugAlert"_s);
        if (message.isEmpty()) {
            QVERIFY(!alert);
            QCOMPARE(dismissed.size(), 1);
            // Compared with the slug exactly as typed: an accepted one is stored without being
            // rewritten.
            QCOMPARE(fixture.walk->fields().slug, std::optional<QString>(slug));
            return;
        }
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle().isEmpty() ? alert->text() : alert->text(), u"Article Slug Issue"_s);
        QCOMPARE(alert->informativeText(), message);
        QCOMPARE(alert->icon(), QMessageBox::Warning); // a refusal, not a hint
        QVERIFY(lines.has(debugLine));
        // The sheet stays open, so the user can correct the slug.
        QCOMPARE(dismissed.size(), 0);
        QCOMPARE(fixture.walk->title(), u"Hill Walk"_s); // nothing written
        alert->accept();
    }

    // With a slug the link is the slug between slashes. With the slug cleared it falls back to the
    // article's id: "/%1/" becomes a slash, the id and a slash.
    void slugChangeMovesTheLink_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("link"); // %1: the article's id
        QTest::newRow("new-slug") << u"new-walk"_s << u"/new-walk/"_s;
        QTest::newRow("cleared") << QString() << u"/%1/"_s;
    }

    void slugChangeMovesTheLink()
    {
        QFETCH(QString, slug);
        QFETCH(QString, link);
        ArticleSite fixture;
        QVERIFY(fixture.walk);
        const QString oldFolder = fixture.site->publicBasePath() + u"/old-walk"_s;
        // Made by hand, because the check that the folder is gone would pass without any removal
        // if it had never been there.
        QVERIFY(QDir().mkpath(oldFolder));
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        sheet.control<QLineEdit>(u"slug"_s)->setText(slug);
        // Clears the external link, which must end up absent rather than stored as an empty text.
        sheet.control<QLineEdit>(u"externalLink"_s)->setText(QString());
        sheet.control<QRadioButton>(u"typePage"_s)->click();
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        const QString expected = link.arg(JSONCoder::encodeUuid(fixture.walk->id()));
        // Read straight after the click: the new link is in the fields before the build that
        // follows has finished.
        QCOMPARE(fixture.walk->fields().link, expected);
        // A cleared slug is stored as absent, not as an empty text.
        QCOMPARE(fixture.walk->fields().slug, slug.isEmpty() ? std::nullopt : std::optional<QString>(slug));
        QCOMPARE(fixture.walk->fields().articleType, std::optional<ArticleType>(ArticleType::Page));
        QCOMPARE(fixture.walk->fields().externalLink, std::optional<QString>());
        // The post's page is built at its new link, and the site is published: with the node
        // not running, it waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store->isWaitingForNode(*fixture.site), 20000);
        // The link brings its own slashes at both ends: base, "/new-walk/" and "index.html" join
        // without adding any.
        QVERIFY(QFileInfo::exists(fixture.site->publicBasePath() + expected + u"index.html"_s));
        // Looked at only after the wait above, when the work that OK started has got as far as the
        // node.
        QVERIFY(!QFileInfo::exists(oldFolder));
        // Reads the record back from disk, since the fields checked so far live in memory.
        const Result<MyArticleRecord> stored = loadMyArticleRecord(fixture.walk->path());
        QVERIFY(stored);
        QCOMPARE(stored->own.link, expected);
    }

    // An empty optional means that no weight is stored. Text that is no whole number is not
    // refused with an alert: OK takes it and leaves the weight absent.
    void navigationWeight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("weight");
        QTest::newRow("untouched") << u"1"_s << std::optional<qint64>(1);
        QTest::newRow("plus-sign") << u"+3"_s << std::optional<qint64>(3);
        QTest::newRow("negative") << u"-4"_s << std::optional<qint64>(-4);
        QTest::newRow("empty") << QString() << std::optional<qint64>();
        QTest::newRow("letters") << u"abc"_s << std::optional<qint64>();
        // The text is not trimmed first, unlike a new tag, so a leading space makes it no number.
        QTest::newRow("space-before") << u" 5"_s << std::optional<qint64>();
        QTest::newRow("fraction") << u"1.5"_s << std::optional<qint64>();
        // Twenty digits, where the largest signed 64-bit number, 9223372036854775807, has
        // nineteen. The result is absent, not cut to the limit.
        QTest::newRow("beyond-64-bits") << u"99999999999999999999"_s << std::optional<qint64>();
    }

    void navigationWeight()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, weight);
        ArticleSite fixture;
        QVERIFY(fixture.walk);
        // Starts from an absent weight, so that the 1 in the field is the sheet's default. In the
        // "untouched" row OK then turns that default into a stored 1.
        fixture.walk->update([](MyArticleFields &fields) { fields.navigationWeight = std::nullopt; });
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        QCOMPARE(sheet.control<QLineEdit>(u"navigationWeight"_s)->text(), u"1"_s); // absent shows 1
        sheet.control<QLineEdit>(u"navigationWeight"_s)->setText(text);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        QCOMPARE(fixture.walk->fields().navigationWeight, weight);
    }

    // The steps run in order on one sheet and build on each other's tags, so moving or removing
    // one changes what the later ones must expect.
    void tagRules()
    {
        ArticleSite fixture;
        QVERIFY(fixture.walk);
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        QLineEdit *input = sheet.control<QLineEdit>(u"newTag"_s);
        // One entry typed into the tag field, with the whole tag map expected after it. The field
        // is emptied when the tag is taken and keeps its text when it is not.
        struct Step
        {
            QString typed;
            Model::StringMap tags;
            QString fieldAfter;
        };
        // The map goes from slug to the text shown. "  Open Source " is trimmed to "Open Source",
        // and its key becomes "open-source".
        const QList<Step> steps{
            {u"  Open Source "_s, {{u"open-source"_s, u"Open Source"_s}}, QString()},
            // The same page as "Open Source": refused with the reason, neither replaces the other.
            {u"Open-Source"_s, {{u"open-source"_s, u"Open Source"_s}}, u"Open-Source"_s},
            {u"open-source"_s, {{u"open-source"_s, u"Open Source"_s}}, u"open-source"_s}, // the text is a key
            {u"?!"_s, {{u"open-source"_s, u"Open Source"_s}}, u"?!"_s},                   // no slug
            {u"birds"_s, {{u"open-source"_s, u"Open Source"_s}, {u"birds"_s, u"birds"_s}}, QString()},
        };
        for (const Step &step : steps) {
            input->setText(step.typed);
            QTest::keyClick(input, Qt::Key_Return);
            QCOMPARE(sheet.model().tags, step.tags);
            QCOMPARE(input->text(), step.fieldAfter);
            QMessageBox *refused = nullptr;
            // The alert is looked for among all top-level windows. The visibility test leaves out
            // boxes that were closed in an earlier step but not yet deleted.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    refused = box;
            // Only a different text with the same slug is explained. A text equal to an existing
            // key, or one that gives no slug, just stays in the field.
            QCOMPARE(refused != nullptr, step.typed == u"Open-Source"_s);
            if (refused) {
                QCOMPARE(refused->text(), u"Tag Not Added"_s);
                // The alert names the tag that is already there, not only the one refused.
                QVERIFY(refused->informativeText().contains(u"\"Open Source\""_s));
                // Closed at once, or the next step would find this box and take it for its own.
                refused->accept();
            }
        }
        // The order goes by character code, where "O" comes before "b".
        QCOMPARE(sheet.model().sortedTagTexts(), (QStringList{u"Open Source"_s, u"birds"_s})); // capitals first
        SheetFixture::screenshots(u"MyArticleSettingsView"_s, [&]() -> std::unique_ptr<QWidget> {
            auto shown = std::make_unique<MyArticleSettingsView>(*fixture.walk, services(*fixture.store));
            shown->model().tags = sheet.model().tags;
            // The tags were written straight into the model, which tells nobody. Without the
            // signal the new sheet would show no chips.
            Q_EMIT shown->model().tagsChanged();
            return shown;
        });
        // A click on a chip removes its tag; Cancel leaves the article's tags alone.
        QCOMPARE(sheet.tagChips().size(), 2);
        // The chips follow the sorted order, so the first is "Open Source" and "birds" remains.
        QTest::mouseClick(sheet.tagChips().first(), Qt::LeftButton);
        QCOMPARE(sheet.model().tags, (Model::StringMap{{u"birds"_s, u"birds"_s}}));
        QTest::mouseClick(sheet.frame()->cancelButton(), Qt::LeftButton);
        // Absent and empty tags count as the same here: what matters is that the removed and added
        // tags stayed in the sheet.
        QCOMPARE(fixture.walk->fields().tags.value_or(Model::StringMap()), Model::StringMap());
    }

    // What the user wrote shows as written: an "&" in a tag is no access key on its chip, markup
    // in the site's name is no markup in the sheet's header.
    void userTextShowsAsWritten()
    {
        ArticleSite fixture;
        QVERIFY(fixture.walk);
        MyVorletModel *site = fixture.walk->vorlet();
        QVERIFY(site);
        // Renamed before the sheet is built, so the header has the markup in it from the start.
        site->update([](MyVorletRecord &record) { record.name = u"Tom <b>Bold</b>"_s; });
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        QLineEdit *input = sheet.control<QLineEdit>(u"newTag"_s);
        input->setText(u"C# & .NET"_s);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sheet.tagChips().size(), 1);
        auto *chip = qobject_cast<QToolButton *>(sheet.tagChips().constFirst());
        QVERIFY(chip);
        // In a button's text a single "&" marks the next character as access key, and "&&" stands
        // for the sign itself. An empty mnemonic shows that the sign was doubled.
        QVERIFY(QKeySequence::mnemonic(chip->text()).isEmpty());
        // Undoes the doubling before comparing. The chip adds two spaces and the removal sign to
        // the tag's text.
        QCOMPARE(chip->text().replace(u"&&"_s, u"&"_s), u"C# & .NET  ×"_s);
        auto *header = sheet.findChild<MyVorletLabelView *>();
        QVERIFY(header);
        QLabel *name = nullptr;
        for (QLabel *label : header->findChildren<QLabel *>()) {
            if (label->text() == site->name())
                name = label;
        }
        QVERIFY(name);
        // With QLabel's default format the name would be recognised as rich text and drawn in
        // bold.
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }

    // Many tags wrap onto further lines within the sheet's width.
    void manyTagsWrap()
    {
        ArticleSite fixture;
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        // Shown for real, because the positions compared below come from the layout of a visible
        // window.
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const int width = sheet.width();
        // Fourteen tags are put in first and announced once after the loop, so the chips are
        // rebuilt a single time.
        for (int i = 0; i < 14; ++i)
            sheet.model().tags.insert(u"tag-%1"_s.arg(i), u"Walks %1"_s.arg(i));
        Q_EMIT sheet.model().tagsChanged();
        // The chips are placed when the event loop runs, so wait for the last one to be visible
        // before measuring.
        QTRY_VERIFY(sheet.tagChips().size() == 14 && sheet.tagChips().constLast()->isVisible());
        QCOMPARE(sheet.width(), width);
        // The distinct vertical positions, one per line of chips. Unwrapped chips would leave a
        // single entry.
        QSet<int> rows;
        for (const QWidget *chip : sheet.tagChips()) {
            rows.insert(chip->y());
            // right() is the last pixel inside the chip: one that ends flush with a parent 300
            // wide has 299.
            QVERIFY(chip->geometry().right() <= chip->parentWidget()->width());
        }
        QVERIFY(rows.size() > 1);
        SheetFixture::screenshots(u"MyArticleSettingsView-manyTags"_s, [&]() -> std::unique_ptr<QWidget> {
            auto shown = std::make_unique<MyArticleSettingsView>(*fixture.walk, services(*fixture.store));
            shown->model().tags = sheet.model().tags;
            Q_EMIT shown->model().tagsChanged();
            return shown;
        });
    }

    // A save after OK that fails tells the user, with the reason.
    void failedSaveAfterOkIsShown()
    {
        ArticleSite fixture;
        // A folder where the site's record goes: it cannot be written.
        const QString record = fixture.site->recordPath();
        QVERIFY(QFile::rename(record, record + u".aside"_s));
        // The inner folder keeps the outer one from being empty, so it cannot simply be removed to
        // make room for the file.
        QVERIFY(QDir().mkpath(record + u"/in-the-way"_s));
        MyArticleSettingsView sheet(*fixture.walk, services(*fixture.store));
        sheet.control<QLineEdit>(u"title"_s)->setText(u"Hill Walk at Dawn"_s);
        QTest::mouseClick(sheet.frame()->okButton(), Qt::LeftButton);
        // The save finishes after the click has returned, so the alert has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store->isShowingAlert(), 20000);
        QCOMPARE(fixture.store->alertTitle(), u"Failed to Save Post Settings"_s);
        // The reason depends on the system's wording, so only its presence is checked.
        QVERIFY(!fixture.store->alertMessage().isEmpty());
        // The folder has to go first: QFile::rename does not replace what is already at the target
        // name.
        QVERIFY(QDir(record).removeRecursively());
        QVERIFY(QFile::rename(record + u".aside"_s, record));
    }
};

// Starts the tests under a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file itself.
QTEST_MAIN(TestMyArticleSettingsView)
#include "tst_myarticlesettingsview.moc"
