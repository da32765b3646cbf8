/*
 * Drives the application's menus through real windows and checks their items, access keys,
 * shortcuts, enabled states and what triggering them does. The sites are written once at the
 * start, and the tests build a Shell over that common library, so what one test leaves there can
 * be seen by the next. Some state is shared by the whole process, such as the menu state helper,
 * the panel responder, the link opener and the settings; tests that change these put them back.
 * walkMenu gathers faults and visited items in lists, so one run reports them together. Rows for
 * the Tindrel edition are handed to EditionRun when the program runs as Vorlet.
 */
#include "shellfixture.h"

#include <editionrun.h>

#include <app/appcommands.h>
#include <app/appmainwindow.h>
#include <app/appmenubar.h>
#include <app/appsettingsview.h>
#include <app/composeservices.h>
#include <app/postsgridview.h>
#include <app/appcontentview.h>
#include <app/vorletupdater.h>
#include <folders/dashboard/pfdashboardwindow.h>
#include <ipfs/ipfsstate.h>
#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <sitebuild/siterebuild.h>
#include <templatebrowser/templatebrowsermodel.h>
#include <templatestore/templatestore.h>
#include <tools/ipfsopenwindow.h>
#include <writer/draftmodel.h>
#include <writer/writerstore.h>
#include <writer/writertextview.h>
#include <writer/writerview.h>
#include <writer/writerwindow.h>
#include <views/appsidebaritemmenu.h>
#include <views/appsidebarview.h>
#include <views/sheets/aggregationsettings.h>
#include <views/widgets/accesskeys.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSet>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace ShellTest;
using Vorlet::Store::VorletDetailViewType;

// Opens `menu` as the user would and notes each item without an access key, with a key another
// item of the menu has, or naming the other edition; then the same for its submenus.
static void walkMenu(QMenu *menu, const QString &path, QStringList &faults, QStringList &seen)
{
    if (menu->actions().isEmpty())
        return; // nothing to open
    // popup() returns at once, unlike exec(), and emits aboutToShow first, so a menu that prepares
    // its items on opening has done so before they are read below.
    menu->popup(QPoint(20, 20));
    // A menu that fails to show counts as one fault and its items are left unread; the walk goes
    // on with the caller's next menu.
    if (!QTest::qWaitForWindowExposed(menu)) {
        faults.append(path + u": does not open"_s);
        return;
    }
    const QString other = Vorlet::Store::VorletStore::isTindrelEdition() ? u"Vorlet"_s : u"Tindrel"_s;
    // The set belongs to this one call, so a submenu may use a key again that its parent menu
    // uses.
    QSet<QChar> keys;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString text = action->text();
        // The path grows with each level, as in "site › Show IPNS and CID"; callers look such
        // paths up in `seen`.
        const QString where = path + u" › "_s + shownText(text);
        seen.append(where);
        const QChar key = Vorlet::Views::AccessKeys::of(text);
        // The fault lists the raw texts of all the menu's items, so the reader can tell which
        // letters are already in use.
        if (key.isNull()) {
            QStringList items;
            for (const QAction *item : menu->actions())
                items.append(item->text());
            faults.append(where + u": no access key among "_s + items.join(u" | "_s));
        }
        else if (keys.contains(key))
            faults.append(where + u": its key is taken"_s);
        // A null key is inserted as well, which does no harm: the null case is tested before the
        // lookup, so two items without a key give two "no access key" faults and never a "taken"
        // one.
        keys.insert(key);
        if (shownText(text).contains(other))
            faults.append(where + u": names the other edition"_s);
        // The submenu opens while this menu is still up; this one is hidden only after all its
        // submenus have been walked.
        if (action->menu())
            walkMenu(action->menu(), where, faults, seen);
    }
    menu->hide();
}

// The menu bar: its items, shortcuts and the enabled state of each item for every state of the
// menu state object, driven through the real window with key presses.
class TestAppMenus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The library is cleared before the two sites are written, because
    // later checks count on its content, such as exactly one site of the user's own. A failed
    // check here keeps the tests from running at all.
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        QVERIFY(Vorlet::Render::TemplateStore::shared().load());
        clearLibrary();
        writeOwnSite(u"Own"_s, sampleIPNS(1), 2);
        writeFollowedSite(u"Followed"_s);
    }

    // The raw texts are compared, ampersands included, so moving an item, changing its access key
    // or dropping a separator each fails the test.
    void menusHoldTheirItemsInOrder()
    {
        Shell shell;
        QMenuBar *bar = shell.shell->window().menuBar();
        QStringList menus;
        for (QAction *menu : bar->actions())
            menus.append(menu->text());
        QCOMPARE(menus, (QStringList{u"&File"_s, u"W&riter"_s, u"&View"_s, u"&Window"_s, u"&Help"_s}));
        // Each menu opens with an Alt key of its own.
        QSet<QChar> keys;
        // Takes the letter after the ampersand: in "W&riter" it stands at index 1, so the key is
        // the "r" at index 2. The five titles give f, r, v, w and h, five different keys for five
        // menus.
        for (const QString &menu : std::as_const(menus))
            keys.insert(menu.at(menu.indexOf(u'&') + 1).toLower());
        QCOMPARE(keys.size(), menus.size());
        const auto titles = [](QMenu *menu) {
            QStringList list;
            for (QAction *action : menu->actions())
                list.append(action->isSeparator() ? u"-"_s : action->text());
            return list;
        };
        Vorlet::App::AppMenuBar &m = *shell.shell->window().menus();
        QCOMPARE(titles(m.fileMenu), (QStringList{u"Open IPFS &Resource"_s, u"-"_s, u"Import &Posts"_s,
                                                  u"&Import Site"_s, u"Re&build Site"_s, u"-"_s, u"&Settings…"_s,
                                                  u"-"_s, u"&Quit Vorlet"_s}));
        QCOMPARE(titles(m.writerMenu), (QStringList{u"&Send"_s, u"-"_s, u"Insert &Emoji"_s, u"Attach &Photo"_s,
                                                    u"Attach &Video"_s, u"Attach &Audio"_s, u"-"_s,
                                                    u"&Remove Attachments"_s}));
        QCOMPARE(titles(m.windowMenu), (QStringList{u"&Templates"_s, u"&Published Folders"_s}));
        QCOMPARE(titles(m.helpMenu), (QStringList{u"&Learn more about Vorlet"_s, u"&Discord"_s, u"-"_s,
                                                  u"Check for &Updates"_s, u"&About Vorlet"_s}));
        QCOMPARE(m.importSite->shortcut(), QKeySequence(u"Ctrl+Shift+I"_s));
        QCOMPARE(m.rebuildSite->shortcut(), QKeySequence(u"Ctrl+R"_s));
        QCOMPARE(m.send->shortcut(), QKeySequence(u"Ctrl+Shift+D"_s));
        // Run from the build tree, the program is no installed package: nothing to update.
        QVERIFY(!m.checkForUpdates->isEnabled());
        QVERIFY2(m.checkForUpdates->toolTip().contains(u"not installed from a package"_s),
                 qPrintable(m.checkForUpdates->toolTip()));
    }

    // A writer window carries the menus that act on it: Edit, on its text, and the main
    // window's Writer menu, its very items. Each menu opens with an Alt key of its own and each
    // item has a key of its own; the window's title names the post and its site.
    void writerWindowHasItsOwnMenus()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &main = shell.shell->window();
        Vorlet::Model::MyVorletModel *own = shell.ownSite(u"Own"_s);
        Result<Vorlet::Writer::DraftModel *> draft = Vorlet::Writer::DraftModel::createForMyVorlet(*own);
        QVERIFY(draft);
        // Declared before the writer window, which takes the draft by reference, and so destroyed
        // after it.
        const std::unique_ptr<Vorlet::Writer::DraftModel> ownedDraft(*draft);
        Vorlet::Writer::WriterStore writers;
        Vorlet::Writer::WriterWindow writer(**draft, writers,
                                            Vorlet::App::composeWriterWindowServices(*shell.store, main.menus()));
        // An empty title shows as "Untitled"; the title set next also shows that surrounding
        // spaces are trimmed and that the window follows later changes of the draft.
        QCOMPARE(writer.windowTitle(), u"Untitled \u2014 Own"_s);
        (*draft)->setTitle(u"  Boats at dawn "_s);
        QCOMPARE(writer.windowTitle(), u"Boats at dawn \u2014 Own"_s);

        QStringList titles;
        QString keys;
        for (QAction *menu : writer.menuBar()->actions()) {
            titles.append(menu->text());
            keys.append(Vorlet::Views::AccessKeys::of(menu->text()));
        }
        QCOMPARE(titles, (QStringList{u"&Edit"_s, u"&Writer"_s}));
        QCOMPARE(QSet<QChar>(keys.begin(), keys.end()).size(), titles.size());
        QMenu *edit = writer.menuBar()->actions().at(0)->menu();
        QMenu *items = writer.menuBar()->actions().at(1)->menu();
        // Compares pointers, not texts: both menus must hold the same QAction objects, so enabled
        // state and handlers are common to the two windows.
        QCOMPARE(items->actions(), main.menus()->writerMenu->actions());
        for (QMenu *menu : {edit, items}) {
            // The menus are not opened in this loop, so the keys are given out by a direct call
            // before they are read.
            Vorlet::Views::AccessKeys::assign(menu);
            QString taken;
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                const QChar key = Vorlet::Views::AccessKeys::of(action->text());
                QVERIFY2(!key.isNull() && !taken.contains(key), qPrintable(action->text()));
                taken.append(key);
            }
        }

        // Alt+W opens the Writer menu over the text, which stays as it was.
        writer.show();
        writer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&writer));
        Vorlet::Writer::WriterTextView *text = writer.writerView()->textView();
        text->setFocus();
        const QString before = text->toPlainText();
        // The key goes to the text view, which has the focus, so this covers both halves: the menu
        // bar must react to it, and the text must not take a "w".
        QTest::keyClick(text, Qt::Key_W, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), items);
        items->close();
        QCOMPARE(text->toPlainText(), before);
        // Edit's items act on the text that has the focus.
        text->setPlainText(u"kept"_s);
        text->setFocus();
        // Emits aboutToShow by hand, so the menu can prepare its items as it would on opening,
        // without a popup that might take the focus from the text. An item that is missing or
        // disabled is passed over silently; the comparison after the call then fails.
        const auto trigger = [edit](const QString &shown) {
            Q_EMIT edit->aboutToShow();
            for (QAction *action : edit->actions()) {
                if (shownText(action->text()) == shown && action->isEnabled())
                    action->trigger();
            }
        };
        // The steps build on each other: Cut needs the selection that Select All made, and Undo
        // needs the removal that Cut made.
        trigger(u"Select All"_s);
        QCOMPARE(text->textCursor().selectedText(), u"kept"_s);
        trigger(u"Cut"_s);
        QCOMPARE(text->toPlainText(), QString());
        trigger(u"Undo"_s);
        QCOMPARE(text->toPlainText(), u"kept"_s);
        writer.hide();
    }

    // The first three columns set the scene, the last three are the expected enabled states. In
    // "writer-no-attachments" the own site is selected and a writer is active, so rebuild and the
    // writer items are expected on and remove off. The last row selects nothing, which shows that
    // the writer items depend on the active writer and not on the selection.
    void enablementFollowsTheMenuState_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("writer");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<bool>("writerItems");
        QTest::addColumn<bool>("remove");
        QTest::newRow("nothing") << u"none"_s << false << false << false << false << false;
        QTest::newRow("own-site") << u"own"_s << false << false << true << false << false;
        QTest::newRow("followed-site") << u"followed"_s << false << false << false << false << false;
        QTest::newRow("smart-list") << u"today"_s << false << false << false << false << false;
        QTest::newRow("writer-no-attachments") << u"own"_s << true << false << true << true << false;
        QTest::newRow("writer-with-attachments") << u"none"_s << true << true << false << true << true;
    }
    // Sets up one row's state, checks the enabled flags, then uses the items in turn: Remove
    // Attachments, Ctrl+R and Send. Where an item is expected to be off, using it must change
    // nothing.
    void enablementFollowsTheMenuState()
    {
        QFETCH(QString, selection);
        QFETCH(bool, writer);
        QFETCH(bool, attachments);
        QFETCH(bool, rebuild);
        QFETCH(bool, writerItems);
        QFETCH(bool, remove);

        Shell shell;
        Vorlet::Model::MyVorletModel *own = shell.ownSite(u"Own"_s);
        // A rebuild writes every post's page again, not only the site's.
        const QString index = own->articles()->constFirst()->publicIndexPath();
        // With the page gone, its return proves that a rebuild wrote it, and its absence in the
        // other rows proves that none did.
        QFile::remove(index);
        bool rebuilding = false; // the site said it rebuilds
        // The flag latches: once a change arrives while the site is rebuilding it stays true, so a
        // rebuild that starts and ends between two checks is still noticed.
        const QMetaObject::Connection watch = connect(own, &Vorlet::Model::MyVorletModel::changed, this,
                                                      [&rebuilding, own] { rebuilding = rebuilding || own->isRebuilding(); });

        // The writer of a new post in the site, with a picture or not.
        Result<Vorlet::Writer::DraftModel *> draft = Vorlet::Writer::DraftModel::createForMyVorlet(*own);
        QVERIFY(draft);
        // Sending may delete the draft object. The QPointer is null in that case and the guard's
        // delete does nothing; otherwise the guard frees the draft. Being declared before the
        // writer window, the guard runs after that window is destroyed.
        const QPointer<Vorlet::Writer::DraftModel> ownedDraft(*draft);
        const auto dropDraft = qScopeGuard([&ownedDraft] { delete ownedDraft.data(); });
        (*draft)->setTitle(u"Sent from the menu"_s);
        // Saved so that the draft's folder exists on disk; the end of the test tells by that
        // folder whether the draft was sent or kept.
        QVERIFY((*draft)->save());
        const QString draftFolder = (*draft)->basePath();
        // The count is taken afresh for each row, since a row that sends leaves one more post in
        // the site.
        const qsizetype postsBefore = own->articles()->size();
        QTemporaryDir pictures;
        if (attachments) {
            QVERIFY(samplePicture(1, QSize(32, 24)).save(pictures.filePath(u"sky.png"_s)));
            QVERIFY((*draft)->addAttachment(pictures.filePath(u"sky.png"_s), Vorlet::Model::AttachmentType::Image));
        }
        Vorlet::Writer::WriterStore writers;
        Vorlet::Writer::WriterWindow writerWindow(**draft, writers, Vorlet::App::composeWriterWindowServices(*shell.store));

        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        Vorlet::Store::KeyboardShortcutHelper &menuState = Vorlet::Store::KeyboardShortcutHelper::shared();
        if (selection == u"own"_s)
            shell.select(shell.ownSite(u"Own"_s));
        else if (selection == u"followed"_s)
            shell.store->setSelectedView(VorletDetailViewType::followingVorlet(shell.store->followingVorlets().first()));
        else if (selection == u"today"_s)
            shell.store->setSelectedView(VorletDetailViewType::today());
        else
            shell.store->setSelectedView(std::nullopt);
        // The writer window is never shown here; naming it to the helper stands for the user
        // having it active.
        menuState.setActiveWriterWindow(writer ? &writerWindow : nullptr);
        // The active site may follow the selection with a delay, so the test waits until it is
        // set, or cleared, as the row expects. Only then do the enabled states have the right
        // input.
        QTRY_COMPARE(menuState.activeMyVorlet() != nullptr, rebuild);

        Vorlet::App::AppMenuBar &m = *window.menus();
        // No menu is opened in this test, so the states are brought up to date by hand.
        m.updateEnabled();
        QCOMPARE(m.rebuildSite->isEnabled(), rebuild);
        for (QAction *action : {m.send, m.insertEmoji, m.attachPhoto, m.attachVideo, m.attachAudio})
            QCOMPARE(action->isEnabled(), writerItems);
        QCOMPARE(m.removeAttachments->isEnabled(), remove);
        QVERIFY(m.importSite->isEnabled() && m.importPosts->isEnabled() && m.openIPFSResource->isEnabled());

        m.removeAttachments->trigger();
        // With both columns true the trigger empties the list; with both false it was empty from
        // the start. A row with attachments but without remove would expect the picture to stay.
        QCOMPARE((*draft)->attachments().isEmpty(), attachments == remove);

        // Sent as a key press, not as trigger(), so the shortcut itself and its tie to the enabled
        // state are tested as well.
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (rebuild) {
            // The site's pages are written anew.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(index) && !own->isRebuilding(), 20000);
            QVERIFY(rebuilding);
        } else {
            // There is no event to wait for when nothing should happen, so an unwanted rebuild
            // gets a short time to show itself.
            QTest::qWait(100);
            QVERIFY(!rebuilding);
            QVERIFY(!QFileInfo::exists(index));
        }

        // The writer's send, as the root wires it: the post lands in its site and its draft goes.
        QTRY_VERIFY(!shell.store->isRebuilding());
        // The rebuild lies between the first update and this trigger, so the states are read again
        // once it is over.
        m.updateEnabled();
        m.send->trigger();
        if (writerItems) {
            QTRY_COMPARE_WITH_TIMEOUT(own->articles()->size(), postsBefore + 1, 20000);
            QVERIFY(std::ranges::any_of(*own->articles(), [](const Vorlet::Model::MyArticleModel *post) {
                return post->title() == u"Sent from the menu"_s;
            }));
            // Waited for on its own, because the draft's folder may go later than the post appears
            // in the site.
            QTRY_VERIFY(!QFileInfo::exists(draftFolder));
            // Built and waiting for the node, which is off here.
            QTRY_VERIFY_WITH_TIMEOUT(shell.store->isWaitingForNode(*own), 20000);
            QVERIFY(!shell.store->isShowingAlert());
        } else {
            QTest::qWait(100);
            QCOMPARE(own->articles()->size(), postsBefore);
            QVERIFY(QFileInfo::exists(draftFolder));
        }
        // The helper outlives this function while the writer window is local to it, so the window
        // is withdrawn before it is destroyed and the next row starts without a writer.
        menuState.setActiveWriterWindow(nullptr);
        // The handler writes to a local variable through a reference, so the connection is cut
        // before that variable goes out of scope.
        disconnect(watch);
    }

    // File › Rebuild Site has no alert of its own: a rebuild that fails says so on the site's row.
    void aFailedRebuildShowsOnTheSitesRow()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Own"_s);
        // A file where the site's pages go: none of them can be written.
        const QString pages = site->publicBasePath();
        // The folder has to go first, or no plain file could be created under its name. Opening
        // the file for writing creates it, and closing it leaves it in place.
        QVERIFY(QDir(pages).removeRecursively());
        QFile blocker(pages);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Runs on an early return too, so a failed check does not leave the site unbuildable for
        // the tests that follow.
        const auto unblock = qScopeGuard([&pages] { QFile::remove(pages); });
        shell.select(site);
        // Ctrl+R works only while Rebuild Site is enabled, which needs an active own site; hence
        // the wait, then the update, then the key.
        QTRY_VERIFY(Vorlet::Store::KeyboardShortcutHelper::shared().activeMyVorlet());
        window.menus()->updateEnabled();
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        // A failed build is the site's build problem, which its row shows until a build works.
        QTRY_VERIFY_WITH_TIMEOUT(!shell.store->buildProblem(*site).isEmpty(), 20000);
        QVERIFY(!shell.store->isShowingAlert()); // the row says it, no alert
    }

    // A responder answers in place of the file panel and records each request: the shortcut gives
    // the first, Import Posts the second. The empty answer stands for cancelling, after which the
    // library must still hold its single site and no alert may show.
    void importSiteShortcutOpensThePanelForBundles()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<Vorlet::Views::OpenPanelRequest> asked;
        Vorlet::Views::OpenPanel::setResponder([&asked](const Vorlet::Views::OpenPanelRequest &request) {
            asked.append(request);
            return QStringList(); // cancelled: nothing happens
        });
        QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        window.menus()->importPosts->trigger();
        // Reset before the checks, since a failing check returns at once and would leave a
        // responder that refers to the local list.
        Vorlet::Views::OpenPanel::setResponder({});
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).message, u"Choose Vorlet Data to Import"_s);
        QCOMPARE(asked.at(0).prompt, u"Import"_s);
        QVERIFY(!asked.at(0).multiple);
        QCOMPARE(asked.at(1).message, u"Choose Posts to Import"_s);
        QVERIFY(asked.at(1).multiple);
        QCOMPARE(shell.store->myVorlets().size(), 1);
        QVERIFY(!shell.store->isShowingAlert());
    }

    // The window on the shell's own node, made once and raised again.
    void openIPFSResourceShowsOneWindow()
    {
        Shell shell;
        Vorlet::App::AppMenuBar &m = *shell.shell->window().menus();
        m.openIPFSResource->trigger();
        m.openIPFSResource->trigger();
        QList<QWidget *> shown;
        // Searches all widgets of the process, so a second window would be found whatever its
        // parent is. Hidden ones are not counted.
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<Vorlet::Tools::IPFSOpenWindow *>(widget) && widget->isVisible())
                shown.append(widget);
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->windowTitle(), u"Open IPFS Resource"_s);
    }

    // The About box: the program's icon, its name, a version line and its home page as a link
    // that opens in the browser.
    void aboutBoxShowsIconVersionAndLink()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        window.showAbout();
        QMessageBox *box = nullptr;
        // The assignment is repeated on each try until the box exists; the null test before
        // isVisible() guards the tries made before that.
        QTRY_VERIFY((box = window.findChild<QMessageBox *>(u"aboutBox"_s)) && box->isVisible());
        QVERIFY(!box->iconPixmap().isNull());
        QCOMPARE(box->text(), u"<b>Vorlet</b>"_s);
        QVERIFY(box->informativeText().startsWith(u"Version "_s));
        QVERIFY(box->informativeText().contains(u"<a href=\""_s + Vorlet::App::AppCommands::homePage().toString()));
        // The label that shows the link is internal to QMessageBox, so it is found by its text,
        // and its signal is emitted in place of a mouse click.
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == box->informativeText())
                Q_EMIT label->linkActivated(Vorlet::App::AppCommands::homePage().toString());
        }
        // Comparing the whole list also proves that the link was opened exactly once.
        QCOMPARE(opened, QList<QUrl>{Vorlet::App::AppCommands::homePage()});
        Vorlet::Views::DesktopOpener::setOpener({});
        box->accept();
    }

    // Every menu a user opens in the window, in each edition: the menu bar, the site's menu, the
    // post's menu, the toolbar's and the published folders' menus. Each item has an access key
    // of its own within its menu and names no other edition; a file name shows as it is.
    void everyMenuHasAccessKeys_data()
    {
        QTest::addColumn<bool>("tindrel");
        QTest::newRow("vorlet") << false;
        QTest::newRow("tindrel") << true;
    }
    void everyMenuHasAccessKeys()
    {
        QFETCH(bool, tindrel);
        // Only the row of the running edition goes on below. Run as Vorlet, the "tindrel" row is
        // handed to EditionRun under its function and row name; run as Tindrel, the "vorlet" row
        // just returns, so the hand-over goes one way only.
        if (tindrel != Vorlet::Store::VorletStore::isTindrelEdition()) {
            if (tindrel)
                QVERIFY(EditionRun::passesAsTindrel(u"everyMenuHasAccessKeys:tindrel"_s));
            return;
        }
        QSettings().setValue(Vorlet::Views::AppSidebarItemMenu::devModeKey, u"1"_s);
        // Removes the setting even when a check fails, so later tests do not run with it.
        const auto developer = qScopeGuard([] { QSettings().remove(Vorlet::Views::AppSidebarItemMenu::devModeKey); });
        offlineNode().setGatewayPort(48080); // links to the node's gateway are offered
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Vorlet::Model::MyVorletModel *own = shell.ownSite(u"Own"_s);
        shell.select(own);
        Vorlet::Model::MyArticleModel *post = own->articles()->constFirst();
        // The file name carries an ampersand on purpose, and the map below gives a CID under the
        // same name. Both must be set before the post's menu is made, as its "View … on IPFS" item
        // is looked up at the end.
        post->updateArticle([](Vorlet::Model::ArticleFields &fields) { fields.attachments = QStringList{u"a&b.png"_s}; });
        post->update([](Vorlet::Model::MyArticleFields &fields) {
            fields.cids = Vorlet::Model::StringMap{{u"a&b.png"_s, u"QmA"_s}};
        });

        QStringList faults;
        QStringList seen;
        for (QAction *menu : window.menuBar()->actions())
            walkMenu(menu->menu(), shownText(menu->text()), faults, seen);
        for (QMenu *menu : window.content()->findChildren<QMenu *>())
            walkMenu(menu, u"toolbar"_s, faults, seen);
        auto *sidebar = qobject_cast<Vorlet::Views::AppSidebarView *>(window.sidebar());
        QVERIFY(sidebar);
        // The menu belongs to this scope although the window is passed along; it is deleted before
        // the shell and its window go.
        const std::unique_ptr<QMenu> siteMenu(sidebar->makeMenu(0, &window));
        QVERIFY(siteMenu);
        walkMenu(siteMenu.get(), u"site"_s, faults, seen);
        // The grid may fill some time after the site is selected, and the menu made next is the
        // one for row 0.
        QTRY_VERIFY(window.content()->grid()->model()->rowCount() > 0);
        const std::unique_ptr<QMenu> postMenu(window.content()->grid()->makeMenu(0, &window));
        QVERIFY(postMenu);
        walkMenu(postMenu.get(), u"post"_s, faults, seen);
        Vorlet::Folders::PFDashboardWindow *folders = Vorlet::Folders::PFDashboardWindow::open();
        for (QMenu *menu : folders->findChildren<QMenu *>())
            walkMenu(menu, u"folders"_s, faults, seen);
        folders->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The file's name as it is, not an access key in it.
        QVERIFY2(seen.contains(u"post › View “a&b.png” on IPFS"_s), qPrintable(seen.join(u'\n')));
        QVERIFY(seen.contains(u"site › Show IPNS and CID"_s));
        // Without a lower bound the test would also pass if the walk had reached hardly any menu,
        // since no items means no faults.
        QVERIFY(seen.size() > 40);
    }

    // Each edition names itself, never the other: its settings window (the desktop puts the
    // program's name after a window's title), its community, its icon, the rebuild notices, the
    // byline of the templates that come with it and the Aggregation sheet.
    void eachEditionNamesItself_data()
    {
        QTest::addColumn<bool>("tindrel");
        QTest::newRow("vorlet") << false;
        QTest::newRow("tindrel") << true;
    }
    // As in the access key test, only the running edition's row is checked in this process. The
    // same checks serve both editions, with `edition` and `other` swapped.
    void eachEditionNamesItself()
    {
        QFETCH(bool, tindrel);
        if (tindrel != Vorlet::Store::VorletStore::isTindrelEdition()) {
            if (tindrel)
                QVERIFY(EditionRun::passesAsTindrel(u"eachEditionNamesItself:tindrel"_s));
            return;
        }
        const QString edition = tindrel ? u"Tindrel"_s : u"Vorlet"_s;
        const QString other = tindrel ? u"Vorlet"_s : u"Tindrel"_s;
        QCOMPARE(Vorlet::Model::IPFSGateways::editionName(), edition);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.showSettings();
        auto *settings = window.findChild<Vorlet::App::AppSettingsView *>();
        QVERIFY(settings);
        QCOMPARE(settings->windowTitle(), u"Settings"_s);
        settings->close();

        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        // Both links must hold the edition's name in lower case and not the other's, so a link
        // shared by the two editions would fail.
        window.menus()->community->trigger();
        window.menus()->learnMore->trigger();
        Vorlet::Views::DesktopOpener::setOpener({});
        QCOMPARE(opened.size(), 2);
        for (const QUrl &link : std::as_const(opened)) {
            QVERIFY2(link.toString().contains(edition.toLower()), qPrintable(link.toString()));
            QVERIFY(!link.toString().contains(other.toLower()));
        }

        const QString iconFile = tindrel ? u"net.vorlet.Tindrel.svg"_s : u"net.vorlet.Vorlet.svg"_s;
        // Icons are compared by the pixels they draw at 64 by 64. The second check makes sure the
        // two editions' pictures differ at all; without it the first would also pass if nothing
        // were drawn for either.
        QCOMPARE(Vorlet::App::AppMainWindow::appIcon().pixmap(64, 64).toImage(),
                 QIcon(u":/vorlet/app/"_s + iconFile).pixmap(64, 64).toImage());
        QVERIFY(Vorlet::App::AppMainWindow::appIcon().pixmap(64, 64).toImage()
                != QIcon(u":/vorlet/app/net.vorlet."_s + other + u".svg"_s).pixmap(64, 64).toImage());

        using Vorlet::Render::SiteRebuild::noticeText;
        // The second number decides the wording: with 0 the title ends in "Rebuilt", with 1 in
        // "Rebuild Incomplete".
        QCOMPARE(noticeText(u"Own"_s, {3, 0, {}}).first, edition + u" Rebuilt"_s);
        QCOMPARE(noticeText(u"Own"_s, {3, 1, {}}).first, edition + u" Rebuild Incomplete"_s);

        Vorlet::Render::TemplateBrowserModel templates(Vorlet::Render::TemplateStore::shared());
        Vorlet::Render::TemplateStore::shared().setSelectedTemplateID(u"Plain"_s);
        // The model is made before the selection changes, so this also checks that it follows the
        // store; the wait allows for a late update.
        QTRY_COMPARE(templates.subtitle(), edition + u" \u00B7 Version 1.0"_s);
        // The edition's own template, stored under one name in both, is called by the edition.
        Vorlet::Render::TemplateStore::shared().setSelectedTemplateID(u"Tindrel"_s);
        QTRY_COMPARE(templates.title(), edition);

        Vorlet::Views::AggregationSettings aggregation(shell.ownSite(u"Own"_s),
                                                       Vorlet::App::composeAggregationServices(*shell.store));
        QCOMPARE(aggregation.windowTitle(), u"Aggregation"_s);
    }
};

// Creates the QApplication that the widgets need and runs the slots in order. The moc include
// after it is required because a Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestAppMenus)
#include "tst_appmenus.moc"
