/*
 * Produces pictures of the main window, the site menu and single post tiles from a library written
 * for the purpose. The table in looks() drives both tests: a row's index selects the post it is
 * applied to and the sample picture it gets. Each test clears the library, writes a site with as
 * many posts as there are rows, starts a Shell on it and lets dress() turn the rows into files and
 * article fields. The main window is then grabbed as a widget, while the tiles are painted
 * straight into an image.
 */
#include <app/shellfixture.h>

#include <app/appcontentview.h>
#include <app/appmainwindow.h>
#include <app/postsgridview.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <views/widgets/apppalette.h>
#include <views/appsidebarview.h>
#include <views/myarticlegridview.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>

using namespace ShellTest;
using Vorlet::Views::MyArticleGridView;

// Screenshots of the sidebar and the post grid: the main window at 1280 by 800 and 800 by 600
// with three sites (one publishing, one pinned, one waiting for the node) and posts of every tile and badge, a sheet of
// single tiles, and the site menu. With VORLET_SCREENSHOT_DIR set they are written there
// (tests/views/screenshots.sh does that in both colour schemes).
class TestViewScreens final : public QObject
{
    Q_OBJECT

    static void save(const QImage &image, const QString &name) { QVERIFY(saveScreenshot(image, name)); }

    // What each post shows, in the grid's order: files, video, pinned, a grid picture.
    struct PostLook
    {
        // An empty video means none, and picture says whether the post has a grid picture or shows
        // its text instead.
        QString title;
        QStringList files;
        QString video;
        bool pinned = false;
        bool picture = true;
    };
    // The order matters: tiles() lays the eight rows out four to a line and picks rows 5 and 7 by
    // number for the large tiles.
    static QList<PostLook> looks()
    {
        return {
            {u"Morning light"_s, {u"a.png"_s}, {}, false, true},
            {u"Pinned and several"_s, {u"a.png"_s, u"b.png"_s}, {}, true, true},
            {u"A moving picture"_s, {u"a.gif"_s}, {}, false, true},
            {u"The river film"_s, {}, u"river.mp4"_s, false, true},
            {u"Notes as a document"_s, {u"notes.pdf"_s}, {}, false, true},
            {u"All of it"_s, {u"a.gif"_s, u"b.png"_s}, u"clip.mp4"_s, true, true},
            {u"Bread, again"_s, {}, {}, false, false},
            {u"A long title about the harbour, the boats and the morning light on a slow week in May, "
             "told in far more words than fit"_s,
             {},
             {},
             false,
             false},
        };
    }

    // Writes the post's files first and then sets the fields that name them. The index picks the
    // sample picture, so posts with different indexes can be told apart.
    static void dress(Model::MyArticleModel &article, const PostLook &look, int index)
    {
        const QString folder = article.publicBasePath();
        QDir().mkpath(folder);
        // The attachments and the video, if there is one, get a one-byte placeholder each, so
        // these files exist but cannot be decoded.
        for (const QString &name : look.files + (look.video.isEmpty() ? QStringList() : QStringList{look.video})) {
            QFile file(folder + u'/' + name);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        if (look.picture) {
            const QImage picture = samplePicture(index, QSize(256, 256));
            picture.save(folder + u"/_grid.png"_s);
        } else {
            // Removed so that the folder agrees with the hero grid flag set below.
            QFile::remove(folder + u"/_grid.png"_s);
        }
        article.setHasHeroGrid(look.picture);
        article.updateArticle([&look](Model::ArticleFields &fields) {
            fields.title = look.title;
            fields.attachments = look.files;
            fields.videoFilename = look.video.isEmpty() ? std::nullopt : std::optional<QString>(look.video);
        });
        // Pinning is stored as a time. A look that is not pinned leaves the field as it is, so
        // this does not unpin a post.
        if (look.pinned)
            article.update([](Model::MyArticleFields &fields) { fields.pinned = QDateTime::currentDateTimeUtc(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        // Applied before any window is made, so that all the pictures use the same colours.
        Views::AppPalette::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }

    void mainWindow()
    {
        clearLibrary();
        // One post for each look, which keeps posts.at(i) in range in the loop below.
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), int(looks().size()));
        writeOwnSite(u"Garden Diary"_s, sampleIPNS(2), 0, false, u"QmPinned"_s);
        writeOwnSite(u"small machines"_s, sampleIPNS(3), 0);
        Shell shell;
        Model::MyVorletModel *harbour = shell.ownSite(u"Harbour Notes"_s);
        Model::MyVorletModel *garden = shell.ownSite(u"Garden Diary"_s);
        QVERIFY(harbour && garden);
        garden->update([](Model::MyVorletRecord &record) { record.stasheryPinCID = u"QmPinned"_s; });
        const QList<PostLook> all = looks();
        // A copy of the site's list, so it can be reordered here and handed back with setArticles.
        // The posts must be dressed before that, because dressing sets the pins and pairs looks
        // with posts by index. Rows 1 and 5 are pinned, so the order becomes 1, 5, 0, 2, 3, 4, 6,
        // 7.
        QList<Model::MyArticleModel *> posts = *harbour->articles();
        for (int i = 0; i < all.size(); ++i)
            dress(*posts.at(i), all.at(i), i);
        // The grid's order: the two pinned ones first, as the site keeps them.
        std::stable_partition(posts.begin(), posts.end(),
                              [](const Model::MyArticleModel *post) { return bool(post->fields().pinned); });
        harbour->setArticles(posts);
        harbour->setPublishing(true);
        // The third site was rebuilt while the node was not running: it waits to be published.
        static auto *daemon = new Ipfs::IPFSDaemon; // launches no node
        // Both objects are static and are not deleted, so they outlive the store that follows
        // them.
        static auto *offline = new Ipfs::IPFSState(*daemon);
        // Replaces publishing with a task that reports success at once, so nothing is really
        // published.
        shell.store->services().publish = [](Vorlet::Store::VorletStore &, Model::MyVorletModel *) -> QCoro::Task<Result<>> { co_return Result<>{}; };
        // The store has to follow the stopped node before the request is posted, or the site would
        // not be left waiting for it.
        shell.store->followNode(*offline);
        Model::NotificationCenter::instance().post(Model::NotificationName::publishMyVorlet,
                                                   QVariant::fromValue<QObject *>(shell.ownSite(u"small machines"_s)));
        QTRY_VERIFY(shell.store->isWaitingForNode(*shell.ownSite(u"small machines"_s)));
        QMainWindow &window = shell.shell->window();
        for (const QSize &size : {QSize(1280, 800), QSize(800, 600)}) {
            window.resize(size);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            shell.select(harbour);
            // Gives the selection time to be laid out and painted before the window is grabbed.
            QTest::qWait(200);
            // The QVERIFY inside save leaves only that function, so a failed save marks the test
            // as failed but the remaining pictures are still taken.
            save(window.grab().toImage(), u"main-window-%1x%2"_s.arg(size.width()).arg(size.height()));
        }
        // The site menu beside its row.
        auto *sidebar = window.findChild<Views::AppSidebarView *>();
        QVERIFY(sidebar);
        // The menu is grabbed without being opened, so adjustSize has to give it its size. The
        // unique_ptr deletes it before its parent, the sidebar, goes.
        std::unique_ptr<QMenu> menu(sidebar->makeMenu(1, sidebar));
        menu->adjustSize();
        save(menu->grab().toImage(), u"site-menu"_s);
        harbour->setPublishing(false);
    }

    void tiles()
    {
        clearLibrary();
        const QList<PostLook> all = looks();
        writeOwnSite(u"Harbour Notes"_s, sampleIPNS(1), int(all.size()));
        Shell shell;
        Model::MyVorletModel *harbour = shell.ownSite(u"Harbour Notes"_s);
        const QList<Model::MyArticleModel *> posts = *harbour->articles();
        // Every tile at the smallest size, the last row at the largest.
        const int side = 128;
        const int gap = 16;
        // Four tiles of 128 with gaps of 16 make a width of 592. Two such rows and a 256 tile with
        // its gaps make a height of 576.
        QImage sheet(QSize(4 * (side + gap) + gap, 2 * (side + gap) + 256 + 2 * gap), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the background is filled before painting.
        sheet.fill(QApplication::palette().color(QPalette::Window));
        QPainter painter(&sheet);
        for (int i = 0; i < all.size(); ++i) {
            dress(*posts.at(i), all.at(i), i);
            const QImage grid = all.at(i).picture ? QImage(posts.at(i)->publicBasePath() + u"/_grid.png"_s) : QImage();
            // The remainder gives the column and the quotient the row: tile 5 is in column 1 of
            // row 1, at 160, 160.
            const QRectF cell(gap + (i % 4) * (side + gap), gap + (i / 4) * (side + gap), side, side);
            MyArticleGridView::paintTile(painter, cell, *posts.at(i), grid, QApplication::font(), false);
        }
        // 304, one gap below the second row. The large tiles end at 560, which leaves a gap of 16
        // at the bottom.
        const qreal top = 2 * (side + gap) + gap;
        MyArticleGridView::paintTile(painter, QRectF(gap, top, 256, 256), *posts.at(5),
                                     QImage(posts.at(5)->publicBasePath() + u"/_grid.png"_s), QApplication::font(),
                                     false);
        MyArticleGridView::paintTile(painter, QRectF(gap + 256 + gap, top, 256, 256), *posts.at(7), QImage(),
                                     QApplication::font(), false);
        // Ends painting on the image before it is saved.
        painter.end();
        save(sheet, u"grid-tiles"_s);
    }
};

QTEST_MAIN(TestViewScreens)
#include "tst_viewscreens.moc"
