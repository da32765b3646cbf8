/*
 * Shows the application's main window inside the test process over a library written for each
 * case, checks a few facts about it and hands grabbed pictures to saveScreenshot(). A case that
 * needs sites writes them first, then builds Shell, selects a site where the picture needs one,
 * and only then calls settle(). Dialogs are windows of their own and absent from a grab of the
 * main window, so they are either painted onto its picture by withSheet() or saved alone. The
 * cases share no members, and init() runs clearLibrary() before each of them.
 */
#include "shellfixture.h"

#include <app/appcontentview.h>
#include <app/appmainwindow.h>
#include <app/appmenubar.h>
#include <app/vorletzevoappdelegate.h>
#include <app/appsettingsview.h>
#include <views/sheets/flagsheet.h>
#include <app/postsgridview.h>
#include <views/widgets/apppalette.h>

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <views/appsidebarview.h>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

using namespace ShellTest;

// The windows a new user meets, at 1280 by 800: the first-site prompt, a library with posts,
// the settings window and the IPNS sheet. With VORLET_SCREENSHOT_DIR set the pictures are
// written there (tests/app/screenshots.sh does that in both colour schemes).
class TestScreens final : public QObject
{
    Q_OBJECT

private:
    // A failed save marks the running case as failed, but QVERIFY returns only from this helper,
    // so the caller goes on.
    static void save(const QImage &image, const QString &name) { QVERIFY(saveScreenshot(image, name)); }

    // The size is set before show(), so the window is laid out for it from the start. After
    // exposure, the further 150 ms let pending layout and paint events run before a grab.
    static void settle(QWidget &window)
    {
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(150);
    }

    // The sheet drawn where the desktop shows a window-modal dialog: centred below the toolbar,
    // over the dimmed window.
    static QImage withSheet(QMainWindow &window, QWidget &sheet, bool dim = true)
    {
        QImage image = window.grab().toImage();
        const QImage dialog = sheet.grab().toImage();
        QPainter painter(&image);
        if (dim)
            painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
        // In an image 1280 pixels wide, a sheet of 620 starts at x = (1280 - 620) / 2 = 330.
        const QPoint at((image.width() - dialog.width()) / 2, window.menuBar()->height() + 40);
        painter.setRenderHint(QPainter::Antialiasing);
        // Six faint rectangles, from 12 pixels larger on each side down to 2, overlap, so the
        // shadow is darkest next to the dialog. The shift of 4 makes it fall downwards: the
        // largest reaches 8 pixels above the dialog and 16 below.
        for (int step = 12; step >= 1; step -= 2) {
            QPainterPath shadow;
            shadow.addRoundedRect(QRectF(at, dialog.size()).adjusted(-step, -step + 4, step, step + 4), 10, 10);
            painter.fillPath(shadow, QColor(0, 0, 0, 10));
        }
        painter.drawImage(at, dialog);
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        // Half a pixel outwards, the one pixel wide line covers whole pixels just outside the
        // dialog; on the edge itself, antialiasing would smear it over two.
        painter.drawRect(QRectF(at, dialog.size()).adjusted(-0.5, -0.5, 0.5, 0.5));
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        Vorlet::Views::AppPalette::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    void init() { clearLibrary(); }

    void emptyLibrary()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        settle(window);
        QCOMPARE(window.content()->visibleText(), u"Create First Site"_s);
        save(window.grab().toImage(), u"empty-library"_s);
    }

    void libraryWithPosts()
    {
        // The 8 posts are what the grid must count below; the other own site gets 0, so the count
        // also shows that the right site is selected.
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), 8, false,
                     u"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"_s);
        writeOwnSite(u"Kitchen Log"_s, sampleIPNS(2), 0);
        writeFollowedSite(u"Field Radio"_s);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        shell.select(shell.ownSite(u"Harbour Notes"_s));
        settle(window);
        QCOMPARE(window.content()->grid()->model()->rowCount(), 8);
        save(window.grab().toImage(), u"library-with-posts"_s);

        // The sheet is opened through the store's flag, and its dialog must exist as soon as the
        // setter returns, as it is fetched without waiting.
        shell.store->setIsShowingVorletIPNS(true);
        QDialog *sheet = window.ipnsSheet()->dialog();
        QVERIFY(sheet);
        QTest::qWait(100);
        // An exact size, so a change to the sheet's layout fails here and needs new numbers.
        QCOMPARE(sheet->size(), QSize(620, 188));
        save(withSheet(window, *sheet), u"ipns-sheet"_s);
        sheet->reject();
    }

    void settingsWindow()
    {
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), 0);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        settle(window);
        window.showSettings();
        Vorlet::App::AppSettingsView *settings = window.settingsWindow();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTest::qWait(100);
        save(withSheet(window, *settings, false), u"settings"_s); // a window of its own
    }

    // Each menu of the menu bar opened, and the site's menu, with their access keys shown as a
    // keyboard user sees them (Alt held).
    void menus()
    {
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), 2);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        shell.select(shell.ownSite(u"Harbour Notes"_s));
        settle(window);
        // popup() returns at once, where exec() would block until the menu closes; hiding it
        // afterwards clears the way for the next one.
        const auto photograph = [](QMenu *menu, const QString &name) {
            menu->popup(QPoint(40, 40));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::qWait(150);
            save(menu->grab().toImage(), name);
            menu->hide();
        };
        Vorlet::App::AppMenuBar &menus = *window.menus();
        const QList<std::pair<QMenu *, QString>> bar{{menus.fileMenu, u"menu-file"_s}, {menus.writerMenu, u"menu-writer"_s},
                                                     {menus.viewMenu, u"menu-view"_s}, {menus.windowMenu, u"menu-window"_s},
                                                     {menus.helpMenu, u"menu-help"_s}};
        for (const auto &[menu, name] : bar)
            photograph(menu, name);
        auto *sidebar = qobject_cast<Vorlet::Views::AppSidebarView *>(window.sidebar());
        QVERIFY(sidebar);
        // Declared after the shell, the menu is deleted before the window, so the two cannot both
        // delete it.
        const std::unique_ptr<QMenu> siteMenu(sidebar->makeMenu(0, &window));
        QVERIFY(siteMenu);
        photograph(siteMenu.get(), u"menu-site"_s);
    }

    // A site link opened with the application: the question before following a site, and the
    // alert of a link that names none.
    void siteLinkAlerts()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        settle(window);
        QTimer answer;
        bool asked = false;
        // The question is modal and may hold openRequested() until it is answered, so a timer
        // started beforehand looks for it every 50 ms, takes the picture and presses Cancel. Other
        // modal widgets are left alone by the check of the object's name.
        connect(&answer, &QTimer::timeout, this, [&asked] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != u"followLinkQuestion"_s)
                return;
            QTest::qWait(150);
            save(box->grab().toImage(), u"link-follow-question"_s);
            for (QAbstractButton *button : box->buttons()) {
                if (shownText(button->text()) == u"Cancel"_s)
                    button->click();
            }
            asked = true;
        });
        answer.start(50);
        shell.shell->openRequested({u"vorlet://k51qzi5uqu5dgutdk6i1ynyzgkqngpha5xpgia3a5qqp4jsh0u4csozksxel3r"_s});
        // Runs the event loop, so the timer still gets its turn if the call above returned before
        // the question was up.
        QTRY_VERIFY(asked);
        answer.stop();
        // The space keeps this link from naming a site. Its alert is handled after the call,
        // without a timer.
        shell.shell->openRequested({u"vorlet://two words"_s});
        QMessageBox *box = nullptr;
        // Each retry searches again, and a null result stops before isVisible().
        QTRY_VERIFY((box = window.findChild<QMessageBox *>(u"storeAlert"_s)) && box->isVisible());
        QTest::qWait(150);
        save(box->grab().toImage(), u"link-bad-alert"_s);
        box->accept();
    }

    void aboutBox()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        settle(window);
        window.showAbout();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = window.findChild<QMessageBox *>(u"aboutBox"_s)) && box->isVisible());
        QTest::qWait(100);
        save(box->grab().toImage(), u"about"_s);
        box->accept();
    }
};

// QTEST_MAIN rather than the guiless variant: widgets need a QApplication, and initTestCase()
// dereferences the cast to one.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
