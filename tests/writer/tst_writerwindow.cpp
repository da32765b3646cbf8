/*
 * Drives real writer windows with key presses, clicks, drops and close requests, then checks the
 * widgets, the draft in memory and "Draft.json" on disk. Each test that needs a window builds its
 * own WriterWindowFixture, which opens the writer through a registry, so a closed window shows as
 * a window count of 0. Results that arrive through the event loop are polled with the QTRY macros;
 * the others are checked at once. The open panel's responder is shared between tests, so a test
 * that sets one clears it again. Table-driven tests cover list continuation, preview sizes, tag
 * rules and seeking.
 */
#include "writerwindowfixture.h"

#include <app/composeservices.h>
#include <model/attachment.h>
#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <writer/attachmentthumbnailview.h>
#include <writer/audioplayer.h>
#include <writer/cltextfieldview.h>
#include <writer/writeremojipicker.h>
#include <writer/writeraudioview.h>
#include <writer/writerdatepopover.h>
#include <writer/writertagpopover.h>
#include <writer/writertextview.h>
#include <writer/writertitleview.h>
#include <writer/writerviewmodel.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/tagcountview.h>
#include <views/widgets/tagview.h>

#include <QScreen>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;

// Drops the files on a widget as a file manager would.
static void dropFiles(QWidget *target, const QStringList &paths)
{
    // The events hold just a pointer to this data. It can live on the stack because sendEvent()
    // delivers synchronously: when the function returns, the target's handlers have run.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // A widget sees a real drag as enter, move, drop, and may refuse at any of these steps, so all
    // three are sent in that order. Callers pass a scroll area's viewport, which is where Qt
    // delivers such events.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

static QStringList attachmentNames(const DraftModel &draft)
{
    QStringList names;
    for (const Attachment *attachment : draft.attachments())
        names.append(attachment->name());
    return names;
}

// The attachment names "Draft.json" lists on disk.
static QStringList storedAttachmentNames(const DraftModel &draft)
{
    // Reads the file afresh instead of asking the model, so a change that was never saved shows up
    // as a difference. A file that does not decode gives an empty list, the same as a draft
    // without attachments.
    QFile file(draft.infoPath());
    file.open(QIODevice::ReadOnly);
    Result<DraftModel::Decoded> decoded = DraftModel::decode(file.readAll());
    QStringList names;
    if (decoded) {
        for (Attachment *attachment : decoded->attachments) {
            names.append(attachment->name());
            // The decoded attachments are plain pointers that belong to no draft here, so each is
            // deleted once its name is taken.
            delete attachment;
        }
    }
    return names;
}

// The fields "Draft.json" holds on disk.
static std::optional<DraftModel::Fields> storedFields(const DraftModel &draft)
{
    QFile file(draft.infoPath());
    file.open(QIODevice::ReadOnly);
    const Result<DraftModel::Decoded> decoded = DraftModel::decode(file.readAll());
    if (!decoded)
        return std::nullopt;
    // Only the fields are returned, so the attachments decoded along with them are freed here.
    qDeleteAll(decoded->attachments);
    return decoded->fields;
}

static QString storedTitle(const DraftModel &draft)
{
    const auto fields = storedFields(draft);
    // The text in brackets matches no title used in these tests, so an unreadable file fails the
    // comparison and says why.
    return fields ? fields->title : u"(unreadable)"_s;
}

// Holds the tests and the one NodeCids they share. Functions ending in _data fill the rows for the
// test of the same name, which then runs once per row.
class TestWriterWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Settings outlive a run. Clearing them keeps window frames and preview positions of an
        // earlier run from deciding the results of this one.
        QSettings().clear();
        // When this check fails, Qt Test runs none of the tests, including those that never use
        // m_node.
        QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString()));
    }

    // The state of a freshly opened writer: its smallest size, the toolbar, the title, the date,
    // the text and the hidden tray.
    void window()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        QVERIFY(window);
        QVERIFY(window->width() >= 640 && window->height() >= 520);
        QStringList shown;
        for (const WriterWindow::ToolbarItem &item : WriterWindow::toolbarItems()) {
            QToolButton *button = window->toolbarButton(item.identifier);
            QVERIFY(button);
            QCOMPARE(button->size(), QSize(45, 28));
            QVERIFY2(!button->icon().isNull(), qPrintable(item.symbol));
            shown.append(button->toolTip());
        }
        // The list is compared as a whole, so an item added, dropped or moved in toolbarItems()
        // fails here and has to be entered. The button positions are checked separately below.
        QCOMPARE(shown, (QStringList{u"Send"_s, u"Insert Emoji"_s, u"Attach Photo"_s, u"Attach Video"_s, u"Attach Audio"_s}));
        for (const QString &other : {u"insertEmoji"_s, u"attachPhoto"_s, u"attachVideo"_s, u"attachAudio"_s})
            QVERIFY(window->toolbarButton(u"send"_s)->x() < window->toolbarButton(other)->x()); // Send leads
        WriterTitleView *title = window->writerView()->titleView();
        QCOMPARE(title->titleField()->text(), u"Ridge Walk"_s);
        // Keyboard focus comes with the window's activation, which the event loop delivers later,
        // so this is polled.
        QTRY_VERIFY(title->titleField()->hasFocus());
        QCOMPARE(title->dateText()->text(), WriterTitleView::dateDescription(fixture.draft->date()));
        QCOMPARE(window->writerView()->textView()->toPlainText(), u"First line\n"_s);
        QVERIFY(!window->writerView()->tray()->isVisible()); // no pictures yet
    }

    // Writers of one site open at the frame the last one left; "Attach Photo" in one window
    // opens the picker of that window only.
    void framesAndPickersPerWindow()
    {
        WriterWindowFixture fixture;
        WriterWindow *first = fixture.open();
        first->resize(720, 700);
        // The cast picks QWidget's close(), which sends a close event the window may refuse. The
        // size set above must be remembered by the time the window is gone, as the next writer is
        // expected to open at 720x700.
        static_cast<QWidget *>(first)->close(); // unchanged: closes at once
        QTRY_COMPARE(fixture.registry.windowCount(), 0);

        MyArticleModel *other = fixture.site.addArticle(u"Second Post"_s, 5);
        QVERIFY(fixture.registry.editArticle(*other));
        auto *draft = qobject_cast<DraftModel *>(other->draft());
        auto *second = dynamic_cast<WriterWindow *>(fixture.registry.window(draft->id()));
        QVERIFY(second);
        // This window was opened through the registry and not by fixture.open(), so its draft is
        // entered in the fixture's list by hand.
        fixture.opened.append(draft->id());
        QCOMPARE(second->size(), QSize(720, 700));

        WriterWindow *again = fixture.open();
        int asked = 0;
        // The responder answers in place of a real panel. An empty list stands for a panel left
        // without a choice, so only the asking is tested here.
        Views::OpenPanel::setResponder([&asked](const Views::OpenPanelRequest &) {
            ++asked;
            return QStringList();
        });
        again->attachPhoto();
        // The responder refers to the local counter, so it must be gone before this function
        // returns.
        Views::OpenPanel::setResponder({});
        QCOMPARE(asked, 1);
        // The second window is the one that did not ask. Its tray stays shut and its type is still
        // File, which shows that the request did not reach its view model.
        QVERIFY(!second->viewModel()->isMediaTrayOpen());
        QCOMPARE(second->viewModel()->attachmentType(), AttachmentType::File);
    }

    // The list-continuation table: the line typed, then Return.
    void listContinuation_data()
    {
        // Both columns hold the whole text of the editor: what is typed into an empty one, and
        // what is there after Return.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bullet") << u"- apple"_s << u"- apple\n- "_s;
        QTest::newRow("indented star") << u"  * note"_s << u"  * note\n  * "_s;
        QTest::newRow("plus") << u"  + y"_s << u"  + y\n  + "_s;
        // The next number is computed, not copied, so the marker may grow by a digit.
        QTest::newRow("nine to ten") << u"9. item"_s << u"9. item\n10. "_s;
        QTest::newRow("ten to eleven") << u"10. x"_s << u"10. x\n11. "_s;
        // A number's marker is rebuilt with a single space, however many were typed, while a
        // bullet keeps its spacing, as in the row "spaces kept".
        QTest::newRow("number with two spaces") << u"3.  item"_s << u"3.  item\n4. "_s;
        // A new to-do starts unticked, whatever the state of the one before it.
        QTest::newRow("ticked to-do") << u"- [x] done"_s << u"- [x] done\n- [ ] "_s;
        QTest::newRow("spaces kept") << u"-   x"_s << u"-   x\n-   "_s;
        // Return on an item without text ends the list: the marker is taken away and an empty line
        // follows.
        QTest::newRow("empty bullet") << u"- "_s << u"\n"_s;
        QTest::newRow("empty number") << u"1. "_s << u"\n"_s;
        // The marker goes but the indentation moves to the new line, so the first line ends up
        // empty and the second holds four spaces.
        QTest::newRow("empty indented bullet") << u"    - "_s << u"\n    "_s;
        QTest::newRow("empty to-do") << u"- [ ] "_s << u"\n"_s;
        // Without the space after the bracket this is no empty to-do but a bullet whose text is "[
        // ]", so it continues as a bullet.
        QTest::newRow("to-do without space") << u"- [ ]"_s << u"- [ ]\n- "_s;
        // The to-do form is continued only without indentation; an indented one goes on as a plain
        // bullet with the same indent.
        QTest::newRow("indented to-do") << u"  - [ ] task"_s << u"  - [ ] task\n  - "_s;
        QTest::newRow("plain text") << u"plain text"_s << u"plain text\n"_s;
        QTest::newRow("indented text") << u"    indented"_s << u"    indented\n"_s;
        // A dash or a number counts as a marker only with a space behind it, so this row and
        // "decimal" get a bare line break.
        QTest::newRow("dash word") << u"-dash"_s << u"-dash\n"_s;
        QTest::newRow("decimal") << u"1.5 percent"_s << u"1.5 percent\n"_s;
        QTest::newRow("empty line") << QString() << u"\n"_s;
        // This is the largest signed 64-bit integer. One more would overflow, so the number is
        // repeated instead.
        QTest::newRow("largest number") << u"9223372036854775807. x"_s << u"9223372036854775807. x\n9223372036854775807. "_s;
    }
    void listContinuation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        QVERIFY(window);
        WriterTextView *editor = window->writerView()->textView();
        // The fixture's draft opens with "First line"; it is cleared so that the row's text is all
        // there is.
        editor->clear();
        editor->setFocus();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), expected);
        // The cursor must end up behind the new marker, ready for typing. The draft is compared as
        // well, since the key press has to reach it and not just the editor.
        QCOMPARE(editor->textCursor().position(), expected.size());
        QCOMPARE(fixture.draft->content(), expected);
    }

    // Return in the middle of an item splits it. Position 5 of "- abcdef" lies behind the "c", so
    // "def" moves down and gets a marker of its own.
    void returnInsideAnItem()
    {
        WriterWindowFixture fixture;
        WriterTextView *editor = fixture.open()->writerView()->textView();
        editor->clear();
        QTest::keyClicks(editor, u"- abcdef"_s);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(5);
        editor->setTextCursor(cursor);
        QTest::keyClick(editor, Qt::Key_Enter, Qt::ShiftModifier); // the keypad's Enter, any modifier
        QCOMPARE(editor->toPlainText(), u"- abc\n- def"_s);
    }

    // Two pictures dropped on the text: two attachments, two markups at the cursor, both on
    // disk. A drag that only passes over the text attaches nothing.
    void dropOnTheEditor()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        WriterTextView *editor = window->writerView()->textView();
        const QString one = fixture.sources.image(u"one.png"_s, QSize(120, 80));
        const QString two = fixture.sources.image(u"two.jpg"_s, QSize(90, 60));

        QMimeData passing;
        passing.setUrls({QUrl::fromLocalFile(one)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &passing, Qt::LeftButton, Qt::NoModifier);
        // A scroll area handles drags through its viewport, so the events go there and not to the
        // editor itself.
        QApplication::sendEvent(editor->viewport(), &enter);
        QDragLeaveEvent leave;
        QApplication::sendEvent(editor->viewport(), &leave);
        QVERIFY(fixture.draft->attachments().isEmpty());

        // The cursor is set behind the final line break, where both markups are then expected,
        // side by side and in the order of the drop.
        QTextCursor end = editor->textCursor();
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        dropFiles(editor->viewport(), {one, two});
        QCOMPARE(attachmentNames(*fixture.draft), (QStringList{u"one.png"_s, u"two.jpg"_s}));
        // The markup's width is the picture's own width in pixels, and its alt text is the file
        // name without the extension: one.png at 120x80 gives width 120 and alt "one".
        QCOMPARE(fixture.draft->content(), u"First line\n<img width=\"120\" alt=\"one\" src=\"one.png\"><img width=\"90\" alt=\"two\" src=\"two.jpg\">"_s);
        QCOMPARE(storedAttachmentNames(*fixture.draft), (QStringList{u"one.png"_s, u"two.jpg"_s}));
        QTRY_VERIFY(window->writerView()->tray()->isVisible());
        QCOMPARE(window->writerView()->tiles().size(), 2);
    }

    // Pictures dropped on the tray become attachments without markup; other files are skipped.
    void dropOnTheTray()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        // A draft without pictures shows no tray, so it is opened by hand before anything can be
        // dropped on it.
        window->viewModel()->openMediaTray();
        QWidget *tray = window->writerView()->tray()->findChild<QScrollArea *>()->viewport();
        // The PDF sits between two pictures on purpose: skipping it must neither stop the rest of
        // the drop nor change the order.
        dropFiles(tray, {fixture.sources.image(u"a.png"_s), fixture.sources.bytes(u"notes.pdf"_s, "%PDF-1.4\n"),
                         fixture.sources.image(u"b.gif"_s)});
        QCOMPARE(attachmentNames(*fixture.draft), (QStringList{u"a.png"_s, u"b.gif"_s}));
        QCOMPARE(fixture.draft->content(), u"First line\n"_s);
        QCOMPARE(storedAttachmentNames(*fixture.draft), (QStringList{u"a.png"_s, u"b.gif"_s}));
        // Nobody chose a hero image; the first picture attached takes that place.
        QCOMPARE(fixture.draft->heroImage(), u"a.png"_s);
    }

    // The tray's tiles: the hero badge and menu, Remove with the markup, the plus sign.
    void trayTiles()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        WriterView *view = window->writerView();
        dropFiles(view->textView()->viewport(), {fixture.sources.image(u"a.png"_s), fixture.sources.image(u"b.png"_s)});
        QList<AttachmentThumbnailView *> tiles = view->tiles();
        QCOMPARE(tiles.size(), 2);
        QVERIFY(tiles[0]->showsHeroBadge());
        QVERIFY(!tiles[1]->showsHeroBadge());

        // The menu is handed over to the caller, so the smart pointer deletes it at the end of the
        // test.
        std::unique_ptr<QMenu> menu(view->makeTileMenu(tiles[1]));
        QCOMPARE(menu->actions().first()->text(), u"Set as Hero Image"_s);
        menu->actions().first()->trigger();
        QCOMPARE(fixture.draft->heroImage(), u"b.png"_s);
        // There is one hero at a time: choosing b.png takes the badge from a.png, and the tiles
        // already on show must change without being made again.
        QVERIFY(tiles[1]->showsHeroBadge() && !tiles[0]->showsHeroBadge());
        QCOMPARE(storedFields(*fixture.draft).value().heroImage, u"b.png"_s); // saved at once

        // The plus sign inserts the markup again; Remove takes every copy and the file.
        const QString markup = *fixture.draft->attachments().at(0)->markup();
        // The drop put one copy of the markup into the text and this adds a second, which lets the
        // removal below prove that it takes out both.
        tiles[0]->insertMarkup();
        QCOMPARE(fixture.draft->content().count(markup), 2);
        const QString file = fixture.draft->attachmentsPath() + u"/a.png"_s;
        tiles[0]->removeAttachment();
        QVERIFY(!fixture.draft->content().contains(markup));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(storedAttachmentNames(*fixture.draft), QStringList{u"b.png"_s});
        // The tiles are read anew and polled, because the list from before still holds the removed
        // one. Do not use tiles[0] after the removal.
        QTRY_COMPARE(view->tiles().size(), 1);
    }

    // The panel keeps the picture's proportions. 1000x500 is divided by 2.5 to 400x200, while
    // 300x600 and 800x400 are halved to 150x300 and 400x200.
    void previewPanelSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("panel");
        QTest::newRow("wide") << QSize(1000, 500) << QSize(400, 200);
        QTest::newRow("tall") << QSize(300, 600) << QSize(150, 300);
        QTest::newRow("800 wide") << QSize(800, 400) << QSize(400, 200);
    }
    void previewPanelSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, panel);
        QCOMPARE(AttachmentThumbnailView::previewSize(image), panel);
    }

    // A second's rest on a picture tile opens its panel; leaving closes it.
    void hoverPreview()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        dropFiles(window->writerView()->textView()->viewport(), {fixture.sources.image(u"wide.png"_s, QSize(1000, 500))});
        AttachmentThumbnailView *tile = window->writerView()->tiles().value(0);
        QVERIFY(tile);
        // Calls the tile's hover handler directly, so the test does not depend on where the real
        // pointer is.
        tile->hoverChanged(true);
        // 300 milliseconds is well short of the one-second rest, so a panel here would mean that
        // the delay is not kept. The check after it polls until the panel appears.
        QTest::qWait(300);
        QVERIFY(!tile->hoverWindow());
        QTRY_VERIFY(tile->hoverWindow());
        QCOMPARE(tile->hoverWindow()->windowTitle(), u"wide.png"_s);
        // A bare floating picture: no frame or title bar of its own.
        QCOMPARE(tile->hoverWindow()->windowType(), Qt::ToolTip);
        QVERIFY(tile->hoverWindow()->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(tile->hoverWindow()->findChild<QLabel *>()->size(), QSize(400, 200));
        // The settings hold an entry for the panel's position just while the panel is open;
        // closing it must remove the entry again.
        QVERIFY(QSettings().contains(AttachmentThumbnailView::positionKey(*fixture.draft)));
        tile->hoverChanged(false);
        QVERIFY(!tile->hoverWindow());
        QVERIFY(!QSettings().contains(AttachmentThumbnailView::positionKey(*fixture.draft)));
    }

    // Closing: an unchanged draft closes at once; a changed one asks, and the answer decides.
    void closeQuestion_data()
    {
        // The column holds the label of the button to press. An empty one means that nothing is
        // typed, so no question may come up.
        QTest::addColumn<QString>("answer");
        QTest::newRow("unchanged") << QString();
        QTest::newRow("save draft") << u"Save Draft"_s;
        QTest::newRow("delete draft") << u"Delete Draft"_s;
        QTest::newRow("cancel") << u"Cancel"_s;
    }
    void closeQuestion()
    {
        QFETCH(QString, answer);
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        // The path is copied now, because "Delete Draft" takes the draft away before the folder is
        // checked.
        const QString folder = fixture.draft->basePath();
        if (!answer.isEmpty())
            QTest::keyClicks(window->writerView()->titleView()->titleField(), u" Again"_s);
        static_cast<QWidget *>(window)->close();
        if (answer.isEmpty()) {
            QTRY_COMPARE(fixture.registry.windowCount(), 0);
            QVERIFY(QFile::exists(folder));
            return;
        }
        // The window must still be visible here: the close event was refused and the question put
        // up without blocking, so the test can go on and press a button.
        QMessageBox *question = window->writerView()->discardConfirmation();
        QVERIFY(question);
        QCOMPARE(question->text(), u"Do you want to save your changes as a draft?"_s);
        QVERIFY(window->isVisible());
        // The new title is on disk before any answer. "Save Draft" therefore keeps what is already
        // written, and "Delete Draft" has to remove it.
        QCOMPARE(storedTitle(*fixture.draft), u"Ridge Walk Again"_s); // typing saves as it goes
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : question->buttons()) {
            if (candidate->text() == answer)
                button = candidate;
        }
        QVERIFY(button);
        button->click();
        if (answer == u"Cancel"_s) {
            // Waits a little, so that a close wrongly queued by "Cancel" would have happened
            // before the count is checked.
            QTest::qWait(50);
            QCOMPARE(fixture.registry.windowCount(), 1);
            QVERIFY(!window->viewModel()->madeDiscardChoice());
            return;
        }
        QTRY_COMPARE(fixture.registry.windowCount(), 0);
        // Folder and model go together: after "Save Draft" both the files and the article's draft
        // remain, after "Delete Draft" neither does.
        QCOMPARE(QFile::exists(folder), answer == u"Save Draft"_s);
        QCOMPARE(fixture.article->draft() != nullptr, answer == u"Save Draft"_s);
    }

    // A draft read by the library's worker at start has no thumbnails yet; the tray makes
    // them as it shows the pictures.
    void trayShowsThumbnailsOfADraftReadAtStart()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        dropFiles(window->writerView()->textView()->viewport(), {fixture.sources.image(u"hill.png"_s, QSize(300, 200))});
        QTRY_COMPARE(fixture.draft->attachments().size(), 1);
        const QString folder = fixture.draft->basePath();
        Result<DraftModel *> loaded = nullptr;
        // Loads a second model from the same folder on another thread, as happens at start. A
        // QObject can only be pushed to another thread from the one it lives in, so the worker
        // itself moves the draft to the application's thread.
        std::thread worker([&] {
            loaded = DraftModel::loadForArticle(folder, *fixture.article);
            if (loaded && *loaded)
                (*loaded)->moveToThread(QCoreApplication::instance()->thread());
        });
        // Joining before the result is read means that the two threads never touch it at the same
        // time.
        worker.join();
        QVERIFY(loaded && *loaded);
        std::unique_ptr<DraftModel> again(*loaded);
        Attachment *picture = again->attachments().value(0);
        QVERIFY(picture);
        QVERIFY(picture->thumbnail().isNull());
        // Constructing the tile is enough to make the thumbnail, which was null on the line
        // before.
        AttachmentThumbnailView tile(*again, *picture);
        QVERIFY(!picture->thumbnail().isNull());
    }

    // A quit that asks nobody (a signal): the changed text is kept as the draft, the question
    // that was up goes, and the window closes without another.
    void quitKeepsTheEditsWithoutAsking()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        const QString folder = fixture.draft->basePath();
        QTest::keyClicks(window->writerView()->titleView()->titleField(), u" at Dusk"_s);
        static_cast<QWidget *>(window)->close();
        QVERIFY(window->writerView()->discardConfirmation());
        // Called while the question is still up, the harder case: the question has to be withdrawn
        // as well as the edits kept.
        fixture.registry.keepEditsForQuit();
        QTRY_VERIFY(!window->writerView()->discardConfirmation());
        // close() returns false when the window refuses, which it did above when it had to ask.
        // True here shows that it no longer asks.
        QVERIFY(static_cast<QWidget *>(window)->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(storedTitle(*fixture.draft), u"Ridge Walk at Dusk"_s);
        QVERIFY(QFile::exists(folder));
    }

    // A draft that goes away while its writer is open takes the window along.
    void draftGoesAway()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        QVERIFY(window);
        // The article lets go of the draft before it is deleted, and the fixture's pointer is
        // cleared after, so neither is left pointing at freed memory. The window has to notice the
        // deletion by itself.
        fixture.article->setDraft(nullptr);
        delete fixture.draft;
        fixture.draft = nullptr;
        QTRY_COMPARE(fixture.registry.windowCount(), 0);
    }

    // A "Save Draft" that cannot write keeps the window open and says so.
    void failedSaveKeepsTheWindow()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        QTest::keyClicks(window->writerView()->titleView()->titleField(), u"!"_s);
        const QString folder = fixture.draft->basePath();
        QVERIFY(QDir(folder).removeRecursively());
        // Removing the folder alone might let the save create it again. With a plain file at that
        // path, no folder can be made there and the write must fail.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder was
        blocker.close();
        QVERIFY(!window->writerView()->saveDraft());
        QTRY_VERIFY(window->findChild<QMessageBox *>(u"failure"_s));
        QCOMPARE(window->findChild<QMessageBox *>(u"failure"_s)->text(), u"Failed to Save Draft"_s);
        // Gives a wrongly queued close time to happen before the window is counted. No choice may
        // be recorded either, since nothing was saved.
        QTest::qWait(50);
        QCOMPARE(fixture.registry.windowCount(), 1);
        QVERIFY(!window->viewModel()->madeDiscardChoice());
        // Takes the blocking file away again.
        QFile::remove(folder);
    }

    // Ctrl+Shift+D reaches the key writer through the Writer menu's command: the post is
    // written, the window closes.
    void sendShortcut()
    {
        // Sending needs the node, so this fixture is given the shared one; most tests do without.
        WriterWindowFixture fixture(&m_node);
        WriterWindow *window = fixture.open();
        App::ShellServices services;
        App::composeWriterCommands(services);
        QAction send(u"Send"_s);
        send.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
        // An application-wide shortcut works from whichever widget of the application has the
        // focus.
        send.setShortcutContext(Qt::ApplicationShortcut);
        window->addAction(&send);
        // The target is looked up when the shortcut fires, not when it is set up, so the command
        // goes to the writer that is active then. The services are captured by reference; the
        // action is declared after them and so is destroyed first.
        connect(&send, &QAction::triggered, this, [&services] {
            if (QObject *writer = Store::KeyboardShortcutHelper::shared().activeWriterWindow())
                services.send(writer);
        });
        window->activateWindow();
        // A shortcut fires only in an active window, and the helper learns of the active writer
        // through the event loop. Both are awaited before any key is pressed.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(Store::KeyboardShortcutHelper::shared().activeWriterWindow(), window);
        QTest::keyClicks(window->writerView()->titleView()->titleField(), u" Revised"_s);
        QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.registry.windowCount() == 0, 20000);
        // Checked before the record is read, so that a failed send reports its own message instead
        // of a wrong title.
        QVERIFY2(fixture.alerts.isEmpty(), qPrintable(fixture.alerts.join(u'\n')));
        // The post is read back from its folder, which shows that it was written and not merely
        // changed in memory.
        const Result<MyArticleRecord> stored = loadMyArticleRecord(fixture.article->path());
        QVERIFY(stored);
        QCOMPARE(stored->article.title, u"Ridge Walk Revised"_s);
        QVERIFY(!fixture.article->draft());
        // Once the window is gone the helper must forget it, or a later shortcut would reach for a
        // deleted writer.
        QTRY_VERIFY(!Store::KeyboardShortcutHelper::shared().activeWriterWindow());
    }

    void failedSendKeepsTheWindow()
    {
        WriterWindowFixture fixture(&m_node);
        // Makes the fixture's site save fail, so the send starts normally and breaks at that step.
        fixture.failSiteSave = true;
        WriterWindow *window = fixture.open();
        QTest::keyClicks(window->writerView()->titleView()->titleField(), u"!"_s);
        (void)window->send();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts.size(), 1, 20000);
        QCOMPARE(fixture.alerts.first(), u"Failed to send article: The disk is full. | "_s);
        QVERIFY(QFile::exists(fixture.draft->infoPath())); // the draft stays for another try
        QCOMPARE(fixture.registry.windowCount(), 1);
        QVERIFY(window->isVisible());
    }

    // The window closed while its post was being sent: the failure is told all the same.
    void failedSendOfAClosedWindowIsTold()
    {
        WriterWindowFixture fixture(&m_node);
        fixture.failSiteSave = true;
        WriterWindow *window = fixture.open();
        QTest::keyClicks(window->writerView()->titleView()->titleField(), u"!"_s);
        // A QPointer turns null when its object is deleted, which lets the test wait for the real
        // end of the window without touching it.
        QPointer<WriterWindow> guarded(window);
        (void)window->send();
        // Closes the window straight after the send has started; the test runs no event loop in
        // between. The alert must then come without the window's help.
        fixture.registry.closeWriter(fixture.draft->id());
        QTRY_VERIFY(!guarded);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts.size(), 1, 20000);
        QCOMPARE(fixture.alerts.first(), u"Failed to send article: The disk is full. | "_s);
        QVERIFY(QFile::exists(fixture.draft->infoPath())); // the draft stays for another try
    }

    // "Set" keeps the minute; "Now" then "Cancel" goes back to the date the bar showed first.
    void datePopover()
    {
        WriterWindowFixture fixture;
        // The seconds and milliseconds are there to be lost: "Set" must turn 10:15:42.250 into
        // 10:15:00.000.
        const QDateTime picked(QDate(2026, 3, 4), QTime(10, 15, 42, 250));
        WriterWindow *window = fixture.open();
        WriterTitleView *title = window->writerView()->titleView();
        // Taken before the draft's date is changed, because this is the date that "Cancel" has to
        // bring back at the end.
        const QDateTime initial = fixture.draft->date();
        fixture.draft->setDate(picked);
        title->toggleDatePopover();
        QVERIFY(title->datePopover());
        QCOMPARE(title->datePopover()->size(), QSize(280, 124));
        title->datePopover()->setButton()->click();
        QCOMPARE(fixture.draft->date(), QDateTime(QDate(2026, 3, 4), QTime(10, 15)));
        QTRY_VERIFY(!title->datePopover());
        QCOMPARE(title->dateText()->text(), WriterTitleView::dateDescription(fixture.draft->date()));

        title->toggleDatePopover();
        title->datePopover()->nowButton()->click();
        // The 5 seconds allow for a slow run. Cutting to the minute could be off by up to 59
        // seconds, so "Now", unlike "Set", is expected to keep the seconds.
        QVERIFY(qAbs(fixture.draft->date().secsTo(QDateTime::currentDateTime())) < 5);
        title->datePopover()->cancelButton()->click();
        // "Cancel" returns to the date from when the window opened, not to the 10:15 that "Set"
        // stored in between.
        QCOMPARE(fixture.draft->date(), initial);
    }

    void tagRules_data()
    {
        QTest::addColumn<QStringList>("before"); // key=value pairs
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        // What is left in the entry field afterwards. Empty means that the tag was taken;
        // otherwise the typed text stays for the user to change.
        QTest::addColumn<QString>("field");
        QTest::newRow("trimmed, slug key") << QStringList() << u" Hello World "_s << QStringList{u"hello-world=Hello World"_s} << QString();
        // Punctuation alone leaves nothing for a key, so no tag is added.
        QTest::newRow("empty slug") << QStringList() << u"!!!"_s << QStringList() << u"!!!"_s;
        QTest::newRow("text already a key") << QStringList{u"hello-world=Hello World"_s} << u"hello-world"_s
                                             << QStringList{u"hello-world=Hello World"_s} << u"hello-world"_s;
        // Another tag with the same page is kept, not replaced; the typed text stays for a new name.
        QTest::newRow("same slug, new text") << QStringList{u"hello-world=Hello World"_s} << u"Hello  World"_s
                                              << QStringList{u"hello-world=Hello World"_s} << u"Hello  World"_s;
        // Both "a/b" and "a b" come out as the key a-b, so the second is turned down although the
        // texts differ.
        QTest::newRow("slash and space") << QStringList{u"a-b=a/b"_s} << u"a b"_s << QStringList{u"a-b=a/b"_s}
                                         << u"a b"_s;
    }
    void tagRules()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(QString, field);
        // Splits at the first "=" only, so a tag's text may itself contain that sign.
        const auto toMap = [](const QStringList &pairs) {
            StringMap map;
            for (const QString &pair : pairs)
                map.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
            return map;
        };
        StringMap tags = toMap(before);
        QString text = typed;
        // Both arguments are changed in place: the map gains the tag, and the text is emptied when
        // the tag is accepted.
        WriterTagPopover::addNewTag(tags, text);
        QCOMPARE(tags, toMap(after));
        QCOMPARE(text, field);
    }

    // The popover: chips of the draft's tags (a click removes), the add field, and the site's
    // tags (a click adds, already present or not).
    void tagPopover()
    {
        WriterWindowFixture fixture;
        MyArticleModel *other = fixture.site.addArticle(u"Other"_s, 4);
        fixture.site.setTags(other, {u"Zebra"_s, u"apple"_s});
        WriterWindow *window = fixture.open();
        WriterTitleView *title = window->writerView()->titleView();
        // Without tags the button shows no number, not a zero; the first tag turns it into "1".
        QCOMPARE(title->tagButton()->text(), QString());
        title->toggleTagPopover();
        WriterTagPopover *popover = title->tagPopover();
        QVERIFY(popover);
        QCOMPARE(popover->width(), 280);
        QTest::keyClicks(popover->entry(), u" Hello World "_s);
        QTest::keyClick(popover->entry(), Qt::Key_Return);
        QCOMPARE(fixture.draft->tags(), (StringMap{{u"hello-world"_s, u"Hello World"_s}}));
        QCOMPARE(popover->entry()->text(), QString());
        QCOMPARE(title->tagButton()->text(), u"1"_s);

        QList<Views::TagCountView *> used = popover->findChildren<Views::TagCountView *>();
        QCOMPARE(used.size(), 2);
        // Capital letters come before small ones in code-point order, so "Zebra" stands ahead of
        // "apple".
        QCOMPARE(used[0]->tag(), u"Zebra"_s); // code-point order
        QTest::mouseClick(used[1], Qt::LeftButton);
        QCOMPARE(fixture.draft->tags().size(), 2);
        // Uses the same widget pointer as the click before, so adding a tag must not rebuild the
        // row of the site's tags.
        QTest::mouseClick(used[1], Qt::LeftButton); // already there: still one entry
        QCOMPARE(fixture.draft->tags().size(), 2);

        QList<Views::TagView *> chips = popover->findChildren<Views::TagView *>();
        QCOMPARE(chips.size(), 2);
        // The order of the chips is not part of this test, so the right one is found by its text.
        Views::TagView *hello = chips[0]->tag() == u"Hello World"_s ? chips[0] : chips[1];
        QTest::mouseClick(hello, Qt::LeftButton);
        QTRY_COMPARE(fixture.draft->tags(), (StringMap{{u"apple"_s, u"apple"_s}}));
    }

    void seekClamp_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("landed");
        QTest::newRow("back past the start") << qint64(-4000) << qint64(30000) << qint64(0);
        QTest::newRow("forward past the end") << qint64(34000) << qint64(30000) << qint64(30000);
        QTest::newRow("inside") << qint64(12000) << qint64(30000) << qint64(12000);
        // A length of 0 means that the file has not been read yet. Each target then lands on 0,
        // since there is no known end to stay within.
        QTest::newRow("unknown length") << qint64(10000) << qint64(0) << qint64(0);
    }
    void seekClamp()
    {
        QFETCH(qint64, target);
        QFETCH(qint64, duration);
        QFETCH(qint64, landed);
        QCOMPARE(AudioPlayer::clampedPosition(target, duration), landed);
    }

    // The audio row of a draft: play and pause swap the symbol, skips stay in the file, and the
    // remove button leaves the text alone.
    void audioBar()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        // The length is chosen for the skips below: the first lands at 10 seconds, the second
        // would reach 20 and has to stop at the end, about 15.
        const QString audio = writeSilence(fixture.sources.path(u"talk.wav"_s), 15);
        QVERIFY(fixture.draft->addAttachment(audio, AttachmentType::Audio));
        WriterAudioView *row = window->writerView()->audioView();
        QVERIFY(row);
        // The audio row raises the smallest height from 520 to 554; removing the row must bring it
        // back to 520.
        QCOMPARE(window->writerView()->minimumHeight(), 554);
        AudioPlayer *bar = row->player();
        QCOMPARE(bar->playButton()->accessibleName(), u"play.fill"_s);
        // The duration is known only once the media backend has read the file. Skipping earlier
        // would clamp to 0, as the row "unknown length" shows.
        QTRY_VERIFY_WITH_TIMEOUT(bar->player()->duration() > 0, 10000);
        bar->playButton()->click();
        QVERIFY(bar->isPlaying());
        QCOMPARE(bar->playButton()->accessibleName(), u"pause.fill"_s);
        bar->playButton()->click();
        QCOMPARE(bar->playButton()->accessibleName(), u"play.fill"_s);

        const qint64 length = bar->player()->duration();
        bar->backButton()->click();
        QTRY_COMPARE(bar->player()->position(), qint64(0));
        bar->forwardButton()->click();
        // A media backend does not seek to the exact millisecond, so 300 either way is accepted.
        QTRY_VERIFY(qAbs(bar->player()->position() - 10000) < 300);
        bar->forwardButton()->click();
        QTRY_VERIFY(qAbs(bar->player()->position() - length) < 300);

        const QString content = fixture.draft->content();
        row->removeButton()->click();
        QVERIFY(fixture.draft->attachments().isEmpty());
        QCOMPARE(fixture.draft->content(), content);
        // The row goes away through the event loop after its own button was clicked, so it is
        // polled for. The row and bar pointers must not be used from here on.
        QTRY_VERIFY(!window->writerView()->audioView());
        QCOMPARE(window->writerView()->minimumHeight(), 520);
        QVERIFY(storedAttachmentNames(*fixture.draft).isEmpty());
    }

    // A video makes the writer taller: on a screen without room for it the editor and the
    // preview give up height, so that the whole window and its attachment tray stay on screen.
    void videoDraftStaysOnTheScreen()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        // The window has to be on the screen first, as its frame is known only after the window
        // system has placed it.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(fixture.draft->addAttachment(fixture.sources.bytes(u"clip.mp4"_s), AttachmentType::Video));
        QVERIFY(fixture.draft->addAttachment(fixture.sources.image(u"small.png"_s, QSize(40, 30)),
                                             AttachmentType::Image));
        QTRY_VERIFY(window->writerView()->videoView());
        const QRect available = window->screen()->availableGeometry();
        // The frame includes the title bar, which must fit into the available area too. The
        // message gives size, position and room, since the outcome depends on the screen used.
        QTRY_VERIFY2(available.contains(window->frameGeometry()),
                     qPrintable(u"%1x%2 at %3 on %4"_s.arg(window->width()).arg(window->height())
                                    .arg(window->y()).arg(available.height())));
        QTRY_VERIFY(window->writerView()->tray()->isVisible());
        // The tray's corner is mapped into the window's coordinates, because its own geometry is
        // relative to its parent widget.
        const QRect tray(window->writerView()->tray()->mapTo(window, QPoint()), window->writerView()->tray()->size());
        QVERIFY(window->rect().contains(tray));
    }

    // The Writer menu's other commands on the key writer.
    void menuCommands()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        App::ShellServices services;
        App::composeWriterCommands(services);
        QVERIFY(!services.hasAttachments(window));
        int picks = 0;
        connect(window->viewModel(), &WriterViewModel::chooseAttachmentsRequested, this, [&picks] { ++picks; });
        Views::OpenPanel::setResponder([](const Views::OpenPanelRequest &) { return QStringList(); });
        services.attach(window, App::ShellServices::AttachmentKind::Video);
        QCOMPARE(picks, 1);
        QCOMPARE(window->viewModel()->attachmentType(), AttachmentType::Video);
        // Videos are chosen one at a time, whereas "Attach Photo" allows several.
        QVERIFY(!window->viewModel()->allowMultipleSelection());
        Views::OpenPanel::setResponder({});

        const QString image = fixture.sources.image(u"p.png"_s);
        QVERIFY(fixture.draft->addAttachment(image, AttachmentType::Image));
        QVERIFY(services.hasAttachments(window));
        services.removeAttachments(window);
        QVERIFY(fixture.draft->attachments().isEmpty());
        // The menu's command empties the draft's list but leaves the files in the folder, unlike
        // Remove on a tile, which deletes the file as well.
        QVERIFY(QFile::exists(fixture.draft->attachmentsPath() + u"/p.png"_s));

        // Insert Emoji: the chosen character goes in at the editor's cursor.
        WriterTextView *editor = window->writerView()->textView();
        // Putting the cursor at the very start makes the result plain to check: the emoji must
        // come directly before "First line".
        QTextCursor start = editor->textCursor();
        start.setPosition(0);
        editor->setTextCursor(start);
        services.insertEmoji(window);
        WriterEmojiPicker *picker = window->findChild<WriterEmojiPicker *>();
        QVERIFY(picker);
        picker->findChildren<QToolButton *>().first()->click();
        QVERIFY(fixture.draft->content().startsWith(WriterEmojiPicker::emoji().first() + u"First line"_s));
    }

    // "Attach Photo": the chosen pictures are added, the tray opens, "Draft.json" lists them.
    void attachPhotos()
    {
        WriterWindowFixture fixture;
        WriterWindow *window = fixture.open();
        const QStringList chosen{fixture.sources.image(u"x.png"_s), fixture.sources.image(u"y.jpg"_s)};
        Views::OpenPanelRequest asked;
        // Keeps a copy of the request, so that its texts and its multiple choice can be checked
        // once the panel has answered.
        Views::OpenPanel::setResponder([&](const Views::OpenPanelRequest &request) {
            asked = request;
            return chosen;
        });
        window->attachPhoto();
        Views::OpenPanel::setResponder({});
        QCOMPARE(asked.message, u"Choose Attachments"_s);
        QCOMPARE(asked.prompt, u"Choose"_s);
        QVERIFY(asked.multiple);
        QCOMPARE(attachmentNames(*fixture.draft), (QStringList{u"x.png"_s, u"y.jpg"_s}));
        QCOMPARE(storedAttachmentNames(*fixture.draft), (QStringList{u"x.png"_s, u"y.jpg"_s}));
        QVERIFY(window->writerView()->tray()->isVisible());
        // Chosen pictures are only attached; the text stays as it was, while a drop on the editor
        // also writes markup.
        QCOMPARE(fixture.draft->content(), u"First line\n"_s);
    }

private:
    // Shared by the send tests through a pointer. As a member it outlives each fixture, which is
    // local to its test.
    NodeCids m_node;
};

// Creates the QApplication that the widgets need and runs the private slots in the order of their
// declaration.
QTEST_MAIN(TestWriterWindow)
#include "tst_writerwindow.moc"
