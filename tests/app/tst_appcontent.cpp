/*
 * Drives the application's main window through a composed shell and checks what the content
 * column, its posts grid, its menus and its notices do in answer. Cases that need sites write them
 * to the private library first and build the Shell afterwards, because the Shell loads its store
 * from disk as it is constructed. From there a case acts through the store, a view model or
 * synthetic input, lets events run, and reads the result back from the widgets, the store or the
 * grid's model. The clipboard, the settings, the quick-share composer and the writer store outlive
 * a case, so the cases reset what they depend on there.
 */
#include "shellfixture.h"

#include <app/appcontentview.h>
#include <app/appmainwindow.h>
#include <app/postsgridview.h>
#include <views/myarticlegridview.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <views/myarticlegridview.h>
#include <writer/draftmodel.h>
#include <writer/vorletquickshareviewmodel.h>
#include <writer/writerstore.h>
#include <writer/writerwindow.h>

#include <QClipboard>
#include <QScopeGuard>
#include <QSettings>
#include <QGuiApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <QToolBar>

using namespace ShellTest;
using Vorlet::App::AppContentViewModel;
using Vorlet::Store::VorletDetailViewType;

// The main window's content column over a real store: what it shows for each selection, and
// the toolbar's actions.
class TestAppContent final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Has to come before the first init(): clearLibrary() deletes folders under QDir::homePath(),
    // which follows HOME, and without the private home that would be the library of whoever runs
    // the test.
    void initTestCase() { privateHome(); }
    // Runs before each case and again before each data row, so a row finds only the sites it
    // writes itself. Settings and the shared objects are not reset here.
    void init() { clearLibrary(); }

    // The rows pair a library and a selection with the content kind and the text expected for
    // them. The words in the first two columns are only keys, which the case turns into written
    // sites and a selected view.
    void showsWhatTheSelectionHolds_data()
    {
        QTest::addColumn<QString>("library");   // "none", "archived", "sites"
        QTest::addColumn<QString>("selection"); // "none", "empty", "posts", "followed", "today", "starred"
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("text");
        // The content kind travels as an int, as the column is declared, and the case casts the
        // view's answer the same way before comparing.
        const auto row = [](const char *name, const char *library, const char *selection,
                            AppContentViewModel::Content content, const QString &text) {
            QTest::newRow(name) << QString::fromLatin1(library) << QString::fromLatin1(selection) << int(content)
                                << text;
        };
        row("no-site", "none", "none", AppContentViewModel::Content::CreateFirstSite, u"Create First Site"_s);
        // An archived site does not count as a first site: with two posts in it, the column still
        // offers to create one.
        row("only-archived", "archived", "none", AppContentViewModel::Content::CreateFirstSite,
            u"Create First Site"_s);
        row("site-without-posts", "sites", "empty", AppContentViewModel::Content::DropHint,
            u"Drag and drop a picture here to start."_s);
        // With posts the grid takes the place of the message, so the visible text is expected to
        // be empty.
        row("site-with-posts", "sites", "posts", AppContentViewModel::Content::Posts, QString());
        row("followed-site", "sites", "followed", AppContentViewModel::Content::NoContent, u"No Content"_s);
        row("today", "sites", "today", AppContentViewModel::Content::NoContent, u"No Content"_s);
        row("starred", "sites", "starred", AppContentViewModel::Content::NoContent, u"No Content"_s);
        row("nothing-selected", "sites", "none", AppContentViewModel::Content::NoContent, u"No Content"_s);
    }
    // An unknown library key writes nothing and an unknown selection key selects nothing, so a new
    // row needs its key handled in both chains of conditions below.
    void showsWhatTheSelectionHolds()
    {
        QFETCH(QString, library);
        QFETCH(QString, selection);
        QFETCH(int, content);
        QFETCH(QString, text);
        if (library == u"archived"_s)
            writeOwnSite(u"Old Site"_s, sampleIPNS(1), 2, true);
        if (library == u"sites"_s) {
            writeOwnSite(u"Empty Site"_s, sampleIPNS(2), 0);
            writeOwnSite(u"Busy Site"_s, sampleIPNS(3), 5);
            writeFollowedSite(u"A Friend"_s);
        }
        Shell shell;
        // Cleared outright, so that the row does not rest on whatever the store has selected after
        // loading.
        if (selection == u"none"_s)
            shell.store->setSelectedView(std::nullopt);
        else if (selection == u"empty"_s)
            shell.select(shell.ownSite(u"Empty Site"_s));
        else if (selection == u"posts"_s)
            shell.select(shell.ownSite(u"Busy Site"_s));
        else if (selection == u"followed"_s)
            shell.store->setSelectedView(VorletDetailViewType::followingVorlet(shell.store->followingVorlets().first()));
        else if (selection == u"today"_s)
            shell.store->setSelectedView(VorletDetailViewType::today());
        else if (selection == u"starred"_s)
            shell.store->setSelectedView(VorletDetailViewType::starred());
        // Shell::select() lets events run by itself, but the views set straight on the store have
        // not been followed up yet.
        QCoreApplication::processEvents();
        Vorlet::App::AppContentView &view = *shell.shell->window().content();
        QCOMPARE(int(view.viewModel().content()), content);
        QCOMPARE(view.visibleText(), text);
        if (content == int(AppContentViewModel::Content::Posts)) {
            QCOMPARE(view.grid()->model()->rowCount(), 5);
            // The window shows the posts without reading their text from the records.
            (void)shell.shell->window().grab();
            // Checked after the grab, since painting the tiles is the step that could pull in a
            // post's text. A body loaded here would mean that showing a site reads the full text
            // of its posts.
            for (const Vorlet::Model::MyArticleModel *article : *shell.ownSite(u"Busy Site"_s)->articles())
                QVERIFY(!article->isBodyLoaded());
        }
        QVERIFY(view.minimumWidth() >= 400 && view.minimumHeight() >= 400);
    }

    // A build changes its posts one after another, each several times, and the site's state
    // around them: the grid repaints the posts that changed, keeps its rows and its selection,
    // and never starts over.
    void gridKeepsItsRowsAcrossABuild()
    {
        // Five posts with row 3 selected: a selection at row 0 could not be told from one that had
        // been reset to the start.
        writeOwnSite(u"Busy Site"_s, sampleIPNS(3), 5);
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Busy Site"_s);
        shell.select(site);
        QCoreApplication::processEvents();
        Vorlet::App::PostsGridView *grid = shell.shell->window().content()->grid();
        QAbstractItemModel *model = grid->model();
        QCOMPARE(model->rowCount(), 5);
        grid->setCurrentIndex(model->index(3, 0));
        // Both spies start after the site is selected and the row is set, so they count only what
        // the build below causes.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy repaints(model, &QAbstractItemModel::dataChanged);

        // Imitates a build without running one: the rebuilding state goes on and off around the
        // posts, and each post changes twice, once in its rendered text and once in its grid
        // picture flag.
        site->setRebuilding(true);
        for (Vorlet::Model::MyArticleModel *article : *site->articles()) {
            article->update([](Vorlet::Model::MyArticleFields &fields) { fields.contentRendered = u"<p>built</p>"_s; });
            article->setHasHeroGrid(true);
        }
        site->setRebuilding(false);
        QCoreApplication::processEvents();

        QCOMPARE(resets.count(), 0);
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(grid->currentIndex().row(), 3);
        QVERIFY(grid->selectionModel()->isSelected(model->index(3, 0)));
        // A dataChanged signal carries a first and a last index and may cover several rows: one
        // from row 1 to row 3 adds 1, 2 and 3. Collecting rows in a set lets the model join or
        // repeat its signals freely, as long as all five rows are covered in the end.
        QSet<int> repainted;
        for (const QList<QVariant> &change : std::as_const(repaints)) {
            for (int row = change.at(0).toModelIndex().row(); row <= change.at(1).toModelIndex().row(); ++row)
                repainted.insert(row);
        }
        QCOMPARE(repainted, (QSet<int>{0, 1, 2, 3, 4}));
    }

    // A tile painted before is drawn again as it was; a change of what it shows paints it anew,
    // and undoing the change shows the tile as first painted.
    void tilePaintFollowsThePost_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("title") << u"title"_s;
        QTest::newRow("picture") << u"picture"_s;
        QTest::newRow("selection") << u"selection"_s;
        QTest::newRow("pin") << u"pin"_s;
    }
    // Compares pictures of one tile before a change, after it and after its undoing. The window
    // must be exposed and the grid laid out first, because the tile is cut from the viewport by
    // its visual rectangle.
    void tilePaintFollowsThePost()
    {
        QFETCH(QString, change);
        writeOwnSite(u"Tiles"_s, sampleIPNS(5), 3);
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Tiles"_s);
        shell.shell->window().resize(900, 600);
        shell.shell->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.shell->window()));
        shell.select(site);
        QCoreApplication::processEvents();
        Vorlet::App::PostsGridView *grid = shell.shell->window().content()->grid();
        QAbstractItemModel *model = grid->model();
        QCOMPARE(model->rowCount(), 3);
        // A title tile, or a picture tile for the pin's badge.
        Vorlet::Model::MyArticleModel *post = nullptr;
        // Of three written posts, the first two get a picture and the third (i % 3 == 2) does not.
        // So the pin row takes a post with a picture and the other rows take the one without,
        // which leaves the picture row free to add a file and remove it again.
        for (Vorlet::Model::MyArticleModel *article : *site->articles()) {
            if (article->hasHeroGrid() == (change == u"pin"_s))
                post = article;
        }
        QVERIFY(post);
        const QString title = post->title();
        const QString picture = post->publicBasePath() + u"/_grid.png"_s;
        // Looks the post up by its object at each call instead of keeping a row number, so the
        // right tile is compared even when a change moves the post. Gives an invalid index if the
        // model does not hold it.
        const auto index = [model, post] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(Vorlet::Views::MyArticleGridView::ArticleRole).value<QObject *>() == post)
                    return model->index(row, 0);
            }
            return QModelIndex();
        };
        // Lets pending changes reach the view, then grabs only the rectangle of this post's tile,
        // so other tiles cannot affect the comparison.
        const auto tile = [grid, &index] {
            QCoreApplication::processEvents();
            return grid->viewport()->grab(grid->visualRect(index())).toImage();
        };
        // The file is changed before the flag: whoever reacts to the flag already finds the
        // picture in place, or already gone.
        const auto showPicture = [&](bool on) {
            if (on) {
                QDir().mkpath(QFileInfo(picture).path());
                QVERIFY(samplePicture(1, QSize(256, 256)).save(picture));
            } else {
                QVERIFY(QFile::remove(picture));
            }
            post->setHasHeroGrid(on);
        };
        // Makes the row's change when on is true and takes it back when false. The undo must
        // restore the exact starting state: the saved title, no picture file, no selection and no
        // current index, or no pin date.
        const auto apply = [&](bool on) {
            if (change == u"title"_s) {
                post->updateArticle([&](Vorlet::Model::ArticleFields &fields) { fields.title = on ? u"Another title"_s : title; });
            } else if (change == u"picture"_s) {
                showPicture(on);
            } else if (change == u"selection"_s) {
                if (on)
                    grid->setCurrentIndex(index());
                else
                    grid->selectionModel()->clear();
            } else {
                post->update([on](Vorlet::Model::MyArticleFields &fields) {
                    fields.pinned = on ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc()) : std::nullopt;
                });
            }
        };
        // Two grabs with nothing changed in between must match. If painting were not repeatable,
        // the later comparisons would prove nothing.
        const QImage first = tile();
        QCOMPARE(tile(), first);
        apply(true);
        // Polled, since the new look may need further turns of the event loop; each try grabs the
        // tile afresh.
        QTRY_VERIFY(tile() != first);
        apply(false);
        QTRY_COMPARE(tile(), first);
    }

    // A post's grid picture shown again after a switch to another site and back is the one its
    // file holds then: a picture replaced meanwhile is read anew.
    void gridPictureFollowsItsFileAcrossSwitches()
    {
        writeOwnSite(u"Busy Site"_s, sampleIPNS(3), 2);
        writeOwnSite(u"Other Site"_s, sampleIPNS(4), 1);
        Shell shell;
        Vorlet::Model::MyVorletModel *busy = shell.ownSite(u"Busy Site"_s);
        Vorlet::Model::MyArticleModel *post = busy->articles()->first();
        post->setHasHeroGrid(true);
        const QString picture = *post->publicFileURL(u"_grid.png"_s);
        QAbstractItemModel *model = shell.shell->window().content()->grid()->model();
        // Reads one pixel of the picture the model hands out for the first row. Without a picture
        // it gives an invalid colour, which equals neither red nor blue, so a missing picture
        // fails the comparison too.
        const auto shownColour = [&] {
            const QImage image = model->index(0, 0).data(Vorlet::Views::MyArticleGridView::GridImageRole).value<QImage>();
            return image.isNull() ? QColor() : image.pixelColor(image.width() - 1, image.height() / 2);
        };
        // Writes beside the picture and renames over it, so the path goes from the old whole file
        // to the new whole file in one step. The C rename() is used because QFile::rename()
        // refuses a target that exists.
        const auto writePicture = [&](QColor colour) {
            QImage image(256, 256, QImage::Format_RGB32);
            image.fill(colour);
            QVERIFY(image.save(picture + u".new.png"_s));
            QVERIFY(::rename(QFile::encodeName(picture + u".new.png"_s).constData(), QFile::encodeName(picture).constData()) == 0);
        };
        writePicture(Qt::red);
        shell.select(busy);
        QCOMPARE(shownColour(), QColor(Qt::red));
        shell.select(shell.ownSite(u"Other Site"_s));
        // Replaced while the other site is shown, so that coming back is the first chance to
        // notice it.
        writePicture(Qt::blue);
        shell.select(busy);
        QCOMPARE(shownColour(), QColor(Qt::blue));
        // A second round trip without a new file: the picture must stay blue and not fall back to
        // the red one read first.
        shell.select(shell.ownSite(u"Other Site"_s));
        shell.select(busy);
        QCOMPARE(shownColour(), QColor(Qt::blue));
    }

    // The main window opens again where it was left and as large as it was.
    void windowFrameIsKeptBetweenStarts()
    {
        // init() leaves settings alone, so a frame kept by an earlier case would otherwise be the
        // starting point here.
        QSettings().remove(Vorlet::App::AppMainWindow::frameKey);
        {
            // The block destroys the first shell before the second is built, as between two runs
            // of the program. By its end the frame must have reached the settings.
            Shell first;
            Vorlet::App::AppMainWindow &window = first.shell->window();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(760, 530);
            QTRY_COMPARE(window.size(), QSize(760, 530));
        }
        // Never shown: the size is compared right after construction, so the frame has to be
        // restored by then and not at the first show.
        Shell second;
        Vorlet::App::AppMainWindow &window = second.shell->window();
        QCOMPARE(window.size(), QSize(760, 530));
        // Leaves no frame or splitter position behind for the windows of later cases.
        QSettings().remove(Vorlet::App::AppMainWindow::frameKey);
        QSettings().remove(Vorlet::App::AppMainWindow::splitterKey);
    }

    // No site is written, so the window shows the button for the first one. Return goes to the
    // window and not to the button, so it must work without the button being clicked or focused by
    // the test.
    void returnStartsTheFirstSiteOnce()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPushButton *button = window.content()->createFirstSiteButton();
        QVERIFY(button->isVisible());
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY(shell.store->isCreatingVorlet()); // the button shows its press first
        QVERIFY(!button->isEnabled()); // while the new-site sheet is up
        // Stands in for closing the sheet. The button must be enabled again at once, since the
        // next check does not wait.
        shell.store->setIsCreatingVorlet(false);
        QVERIFY(button->isEnabled());
    }

    // Checks both sides: with a followed site selected, copying leaves the clipboard and the
    // notice alone; with an own site it replaces the text and shows the notice for about a second.
    void copyIPNSLeavesExactlyTheNameAndShowsTheNotice()
    {
        writeOwnSite(u"Busy Site"_s, sampleIPNS(3), 1);
        writeFollowedSite(u"A Friend"_s);
        Shell shell;
        AppContentViewModel &model = shell.shell->window().content()->viewModel();
        QClipboard *clipboard = QGuiApplication::clipboard();

        // A marker text, so that an untouched clipboard can be told from an emptied one.
        clipboard->setText(u"before"_s);
        shell.store->setSelectedView(VorletDetailViewType::followingVorlet(shell.store->followingVorlets().first()));
        model.copyIPNS();
        QCOMPARE(clipboard->text(), u"before"_s);
        QVERIFY(!model.isShowingCopiedIPNS());

        shell.select(shell.ownSite(u"Busy Site"_s));
        // Started before the copy, so the time measured is never shorter than the notice's own.
        // The limit of 950 ms leaves 50 ms of slack, which is the 5% by which a coarse Qt timer of
        // one second may be early.
        QElapsedTimer clock;
        clock.start();
        model.copyIPNS();
        QCOMPARE(clipboard->text(), sampleIPNS(3));
        QVERIFY(clipboard->mimeData()->formats().contains(u"text/plain"_s));
        QVERIFY(model.isShowingCopiedIPNS());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isShowingCopiedIPNS(), 3000);
        QVERIFY2(clock.elapsed() >= 950, "the notice stays for a second");
    }

    // Only a name in the form the node makes, lower-case base36, becomes a link of its own. For a
    // name with other characters or with capitals the home page is expected, and no part of the
    // name appears in the shared item.
    void shareItemIsTheVorletLinkOrTheHomePage_data()
    {
        QTest::addColumn<QString>("ipns");
        QTest::addColumn<QString>("item");
        QTest::newRow("ipns-name") << sampleIPNS(4) << u"vorlet://"_s + sampleIPNS(4);
        QTest::newRow("host-injection") << u"evil.example/#"_s << u"https://vorlet.net"_s;
        QTest::newRow("upper-case") << u"K51ABC"_s << u"https://vorlet.net"_s;
    }
    void shareItemIsTheVorletLinkOrTheHomePage()
    {
        QFETCH(QString, ipns);
        QFETCH(QString, item);
        writeOwnSite(u"Shared"_s, ipns, 0);
        Shell shell;
        AppContentViewModel &model = shell.shell->window().content()->viewModel();
        // A view that is not one site has nothing to share, so the item is empty here and may only
        // be read after an own site is selected.
        shell.store->setSelectedView(VorletDetailViewType::today());
        QVERIFY(!model.shareItem());
        shell.select(shell.ownSite(u"Shared"_s));
        QCOMPARE(model.shareItem()->toString(), item);
    }

    void shareMenuCopiesTheLink()
    {
        writeOwnSite(u"Shared"_s, sampleIPNS(4), 0);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        shell.select(shell.ownSite(u"Shared"_s));
        // The action is found by its tool tip, so changing that wording breaks this case even if
        // the menu still works.
        QAction *share = nullptr;
        for (QAction *action : window.toolBar()->actions()) {
            if (action->toolTip() == u"Share Site"_s)
                share = action;
        }
        QVERIFY(share);
        // Set up before the trigger: its timer looks for a popup every 20 ms and so can answer the
        // menu even if trigger() does not return until the menu closes.
        FirstPopupEntry pick;
        // Emptied first, so that a link left by an earlier case cannot pass for this one's.
        QGuiApplication::clipboard()->clear();
        share->trigger();
        QTRY_VERIFY(!pick.offered.isEmpty());
        QCOMPARE(pick.offered.first(), u"Copy Link"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"vorlet://"_s + sampleIPNS(4));
    }

    void newPostOffersTheSelectedSite()
    {
        writeOwnSite(u"First"_s, sampleIPNS(5), 0);
        writeOwnSite(u"Second"_s, sampleIPNS(6), 0);
        Shell shell;
        Vorlet::Writer::VorletQuickShareViewModel &composer = Vorlet::Writer::VorletQuickShareViewModel::shared();
        // The composer is shared by the whole program run. Emptying its list makes the two sites
        // counted at the end the ones that newPost() put there.
        composer.setMyVorlets({});
        AppContentViewModel &model = shell.shell->window().content()->viewModel();
        shell.store->setSelectedView(VorletDetailViewType::unread());
        model.newPost();
        // Gives the composer a chance to open before checking that it did not; without this turn
        // the check could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(!shell.store->isQuickSharing());
        Vorlet::Model::MyVorletModel *second = shell.ownSite(u"Second"_s);
        shell.select(second);
        model.newPost();
        QTRY_VERIFY(shell.store->isQuickSharing());
        QCOMPARE(composer.selectedVorletID(), second->id());
        QCOMPARE(composer.myVorlets().size(), 2);
    }

    void subtitleOnAppearance_data()
    {
        QTest::addColumn<QString>("ipns");
        QTest::addColumn<QString>("subtitle");
        // The subtitle keeps the first three and the last four characters of the name.
        // sampleIPNS(7) ends in nv07, so the replacement puts in the same four characters, and it
        // keeps the row right if the sample name changes. With xy both cuts reach the whole name,
        // which therefore appears twice.
        QTest::newRow("long") << sampleIPNS(7) << u"ipns://k51...nv07"_s.replace(u"nv07"_s, sampleIPNS(7).right(4));
        QTest::newRow("two-characters") << u"xy"_s << u"ipns://xy...xy"_s;
    }
    void subtitleOnAppearance()
    {
        QFETCH(QString, ipns);
        QFETCH(QString, subtitle);
        writeOwnSite(u"Titled"_s, ipns, 0);
        Shell shell;
        shell.select(shell.ownSite(u"Titled"_s));
        // Selecting the site may already have set a subtitle. Clearing it makes sure that the text
        // found below comes from appeared().
        shell.store->setNavigationSubtitle(QString());
        shell.shell->window().content()->viewModel().appeared();
        QTRY_COMPARE(shell.store->navigationSubtitle(), subtitle);
    }

    void droppedPicturesStartAPost()
    {
        writeOwnSite(u"Target"_s, sampleIPNS(9), 0);
        QTemporaryDir files;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(files.filePath(u"photo.png"_s)));
        QFile note(files.filePath(u"note.txt"_s));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("words");
        note.close();

        Shell shell;
        Vorlet::Writer::VorletQuickShareViewModel &composer = Vorlet::Writer::VorletQuickShareViewModel::shared();
        QSignalSpy prepared(&composer, &Vorlet::Writer::VorletQuickShareViewModel::fileURLsChanged);
        Vorlet::App::AppContentView &view = *shell.shell->window().content();
        // Plays a drag as Qt delivers it: the drop follows only if the enter event was accepted,
        // as a widget that refuses the enter gets no drop. Returns true only when both were taken.
        // The events are sent synchronously, so the local mime data outlives their handling.
        const auto drop = [&view](const QStringList &names) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString &name : names)
                urls.append(QUrl::fromLocalFile(name));
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &event);
            return event.isAccepted();
        };
        QVERIFY(!drop({files.filePath(u"note.txt"_s)}));
        // One picture among the files is enough for the drop to be taken. The text file is passed
        // over: it is neither in the composer's files nor listed as left out.
        QVERIFY(drop({files.filePath(u"photo.png"_s), files.filePath(u"note.txt"_s)}));
        QCOMPARE(composer.fileURLs(), QList<QUrl>{QUrl::fromLocalFile(files.filePath(u"photo.png"_s))});
        QVERIFY(composer.leftOutFiles().isEmpty());
        QVERIFY(shell.store->isQuickSharing());
        // Counts the changes so far, so the refused drop below can be shown to have left the
        // composer's files untouched, and not merely to have returned false.
        const qsizetype changes = prepared.size();
        QVERIFY(!drop({files.filePath(u"photo.png"_s)})); // while the composer is open
        QCOMPARE(prepared.size(), changes);
    }

    void aggregationNoticeFollowsTheStore()
    {
        writeOwnSite(u"Gatherer"_s, sampleIPNS(8), 0);
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AppContentViewModel &model = window.content()->viewModel();
        // The store's task fields are set by hand in place of a real run: the notice should depend
        // on them alone, appearing with the aggregating flag and going away with it.
        shell.store->setCurrentTaskMessage(u"Fetching posts from other sites..."_s);
        shell.store->setCurrentTaskProgressIndicator(Vorlet::Store::TaskProgressIndicatorType::progress);
        shell.store->setIsAggregating(true);
        QTRY_VERIFY(model.isShowingTaskProgressIndicator());
        QTRY_VERIFY(window.content()->progressNotice()->isVisible());
        shell.store->setIsAggregating(false);
        QTRY_VERIFY(!model.isShowingTaskProgressIndicator());
        QTRY_VERIFY(!window.content()->progressNotice()->isVisible());
    }

    // The aggregation sheet closes without an alert; a change it could not save stays on the
    // site's sidebar row.
    void unsavedAggregationSettingsShowOnTheRow()
    {
        writeOwnSite(u"Gatherer"_s, sampleIPNS(8), 0);
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Gatherer"_s);
        QVERIFY(site);
        const QString record = site->recordPath();
        // Done after the shell has loaded the site, which needs the record in its place. The
        // folder put there instead is not empty, so a file cannot be renamed over it, and this
        // holds for any user, unlike taking away write permission.
        QVERIFY(QFile::rename(record, record + u".aside"_s));
        QVERIFY(QDir().mkpath(record + u"/in-the-way"_s)); // a folder where the record goes
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        shell.select(site);
        shell.store->setIsConfiguringAggregation(true);
        QWidget *sheet = nullptr;
        // The assignment inside the condition is meant: the sheet opens some time after the flag
        // is set, and the last successful look leaves its pointer for the lines below.
        QTRY_VERIFY((sheet = window.findChild<QWidget *>(u"AggregationSettings"_s)));
        QTest::keyClicks(sheet->findChild<QPlainTextEdit *>(u"newSites"_s), u"ada.eth"_s);
        QTest::mouseClick(sheet->findChild<QPushButton *>(u"ok"_s), Qt::LeftButton);
        QTRY_VERIFY(!shell.store->isConfiguringAggregation());
        // The failure is kept per site in the store, where it outlasts the closed sheet, and no
        // alert is raised for it.
        QVERIFY(!shell.store->publishFailure(*site).isEmpty());
        QVERIFY(!shell.store->isShowingAlert());
    }

    // The run shows on the window's store: aggregating, then its end message, whole in its
    // notice, when the site names a source (one that does not answer here); a site without a
    // source has nothing aggregated and nothing shown.
    void aggregationRunsOneIntervalAfterAppearing_data()
    {
        // The first source is a loopback port where nothing is expected to listen, so fetching
        // fails quickly without leaving the machine, and the run must still reach its end message.
        // The second is a lone comment line, which counts as no source.
        QTest::addColumn<QStringList>("sources");
        QTest::newRow("one-source") << QStringList{u"http://127.0.0.1:1/feed.xml"_s};
        QTest::newRow("no-source") << QStringList{u"# only a comment"_s};
    }
    void aggregationRunsOneIntervalAfterAppearing()
    {
        QFETCH(QStringList, sources);
        writeOwnSite(u"Gatherer"_s, sampleIPNS(8), 0);
        Shell shell;
        shell.ownSite(u"Gatherer"_s)->update([&](Vorlet::Model::MyVorletRecord &record) { record.aggregation = sources; });
        QSignalSpy aggregating(shell.store.get(), &Vorlet::Store::VorletStore::isAggregatingChanged);
        Vorlet::App::AppContentView *content = shell.shell->window().content();
        AppContentViewModel &model = content->viewModel();
        shell.shell->window().show();
        // Shortened before appeared(), from which the interval counts. The check after 100 ms
        // falls inside the interval of 300, so a run seen there would have started at once.
        model.setAggregationInterval(300);
        model.appeared();
        QTest::qWait(100);
        QCOMPARE(aggregating.count(), 0); // never at once
        // The row without a source is known by its leading #. Its further wait of 1000 ms goes
        // well past the interval, so a silent store means that nothing was run and not that it was
        // too early to tell.
        if (sources.size() == 1 && sources.constFirst().startsWith(u'#')) {
            QTest::qWait(1000);
            QCOMPARE(aggregating.count(), 0);
            QVERIFY(shell.store->currentTaskMessage().isEmpty());
            model.disappeared();
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(shell.store->isAggregating(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(shell.store->currentTaskMessage(), u"Aggregation completed"_s, 10'000);
        QTRY_VERIFY(content->progressNotice()->isVisible());
        // A label narrower than its size hint would cut the message short, so the width is
        // compared with what the text asks for.
        for (QLabel *label : content->progressNotice()->findChildren<QLabel *>()) {
            if (label->text() == u"Aggregation completed"_s)
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(QString::number(label->width())));
        }
        model.disappeared();
    }

    // Edit Post, a new picture, Send: the post's tile shows the new picture once the post is
    // built.
    void gridShowsTheNewPictureOfAnEditedPost_data()
    {
        QTest::addColumn<int>("post");
        QTest::newRow("picture-replaced") << 0;
    }
    // Follows an edit from the tile's menu to the writer, through sending and the site's build,
    // and back to the picture the grid's model gives out. The title stays the same throughout and
    // serves to find the post again at each step.
    void gridShowsTheNewPictureOfAnEditedPost()
    {
        QFETCH(int, post);
        writeOwnSite(u"Edited Pictures"_s, sampleIPNS(4), 3);
        Shell shell;
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Edited Pictures"_s);
        shell.select(site);
        Vorlet::App::PostsGridView *grid = shell.shell->window().content()->grid();
        QAbstractItemModel *model = grid->model();
        QTRY_COMPARE(model->rowCount(), 3);
        const QString title = site->articles()->at(post)->title();
        // Asks the model for the picture instead of grabbing the screen. A null image means that
        // the post was not found or has no grid picture at that moment.
        const auto tile = [model, &title]() -> QImage {
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (index.data(Qt::DisplayRole).toString() == title)
                    return index.data(Vorlet::Views::MyArticleGridView::GridImageRole).value<QImage>();
            }
            return {};
        };
        const QImage before = tile(); // painted once, as the window does
        QVERIFY(!before.isNull());

        // The factory keeps a reference to this case's shell, so it must not be left installed
        // once the shell is gone.
        Vorlet::Writer::WriterWindow::installFactory(Vorlet::Writer::WriterStore::shared(), [&shell] {
            return Vorlet::App::composeWriterWindowServices(*shell.store);
        });
        // The writer goes with this case's shell, whose store it works on.
        const auto noWindows = qScopeGuard([] {
            // Runs before the shell is destroyed, as locals go in reverse order and the guard was
            // made later. The windows are let go first, then the factory that refers to the shell.
            Vorlet::Writer::WriterStore::shared().releaseWindows();
            Vorlet::Writer::WriterStore::shared().setWindowFactory({});
        });
        int row = 0;
        while (row < model->rowCount() && model->index(row, 0).data(Qt::DisplayRole).toString() != title)
            ++row;
        const std::unique_ptr<QMenu> menu(grid->makeMenu(row, grid));
        QVERIFY(menu);
        bool asked = false;
        for (QAction *action : menu->actions()) {
            // shownText() takes out the access key mark before comparing. The exchange is reached
            // only for a matching entry, so asked records that the entry exists and also keeps a
            // second match from being triggered.
            if (shownText(action->text()) == u"Edit Post"_s && !std::exchange(asked, true))
                action->trigger();
        }
        QVERIFY(asked);
        Vorlet::Model::MyArticleModel *edited = nullptr;
        for (Vorlet::Model::MyArticleModel *candidate : *site->articles()) {
            if (candidate->title() == title)
                edited = candidate;
        }
        QVERIFY(edited);
        Vorlet::Writer::WriterWindow *writer = nullptr;
        // Waits for the draft and then for its window; the order matters, as the draft's id is
        // needed to look up the window and draft() is null until the edit has begun. The window
        // found is kept in writer for the steps below.
        QTRY_VERIFY_WITH_TIMEOUT(edited->draft()
                    && (writer = dynamic_cast<Vorlet::Writer::WriterWindow *>(Vorlet::Writer::WriterStore::shared().window(
                            qobject_cast<Vorlet::Writer::DraftModel *>(edited->draft())->id()))),
                                 30000);
        Vorlet::Writer::DraftModel &draft = *writer->draft();
        // The old picture is taken out before the new one is added, and the new one is named as
        // hero only once it is attached.
        draft.clearAttachments();
        QTemporaryDir pictures;
        const QString path = pictures.filePath(u"evening.png"_s);
        // Picture 5 starts from hue 5 * 47 = 235, while the pictures written with the site start
        // from 0 and 47, so the new tile cannot look like an old one.
        QVERIFY(samplePicture(5, QSize(480, 360)).save(path));
        QVERIFY(draft.addAttachment(path, Vorlet::Model::AttachmentType::Image));
        draft.setHeroImage(u"evening.png"_s);
        // Not awaited here: the sending goes on in the event loop that the wait below keeps
        // running.
        QCoro::Task<> sending = writer->send();
        // The tile must be there as well as different: while the grid picture is being made again
        // it may be null, and a null image also differs from the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!site->isRebuilding() && !tile().isNull() && tile() != before, 30000);
    }
};

QTEST_MAIN(TestAppContent)
#include "tst_appcontent.moc"
