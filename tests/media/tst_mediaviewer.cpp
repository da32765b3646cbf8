// The media viewer windows driven offscreen through the manager, the way the post grid opens
// them: sizes, dots, paging, the fading controls, the image menu, players, notices and
// closing. Writes screenshots, light and dark, when VORLET_SCREENSHOT_DIR is set
// (tests/media/screenshots.sh).

#include "media/mediafiles.h"
#include "rendermedia/stdoutcapture.h"

#include <media/KQMediaView/imageoptionmenu.h>
#include <media/KQMediaView/kqmediamanager.h>
#include <media/KQMediaView/kqmediaplayerview.h>
#include <media/KQMediaView/kqmediaview.h>
#include <media/KQMediaView/kqmediaviewcontrolbackgroundview.h>
#include <media/KQMediaView/kqmediaviewcontrolcloseview.h>
#include <media/KQMediaView/kqmediaviewcontrolfader.h>
#include <media/KQMediaView/kqmediaviewcontrolview.h>
#include <media/KQMediaView/kqmediaviewgifanimationview.h>
#include <media/KQMediaView/kqmediaviewnotice.h>
#include <media/KQMediaView/kqmediaviewplaceholderview.h>
#include <media/KQMediaView/kqmediaviewstaticview.h>
#include <media/KQMediaView/kqmediaviewunsupportedview.h>
#include <media/KQMediaView/kqmediawindow.h>
#include <media/KQMediaView/medianotifications.h>
#include <media/KQMediaView/mediasizes.h>

#include <model/notificationcenter.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

using namespace Vorlet;
using namespace Vorlet::Media;
using namespace Qt::StringLiterals;

static KQMediaManager &manager()
{
    return KQMediaManager::shared();
}

class tst_MediaViewer : public QObject
{
    Q_OBJECT

private:
    QStringList m_revealed;

    // What the screen shows of the window: a film is drawn by the video output, which a grab of
    // the widgets leaves black, so under a real display the screen's own pixels are taken.
    static QPixmap photograph(QWidget *window)
    {
        if (QGuiApplication::platformName() == u"xcb"_s && window->screen())
            return window->screen()->grabWindow(window->winId());
        return window->grab();
    }

    static void shoot(QWidget *window, const QString &name)
    {
        const QByteArray folder = qgetenv("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(1700); // the controls have faded; show them as a pointer over the window would
        for (auto *fader : window->findChildren<KQMediaViewControlFader *>())
            fader->showThenAutoHide();
        QTest::qWait(50);
        photograph(window).save(QString::fromLocal8Bit(folder) + u'/' + name + u"-light.png"_s);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(Views::AppPalette::palette(Views::AppPalette::Scheme::Dark));
        QTest::qWait(50);
        photograph(window).save(QString::fromLocal8Bit(folder) + u'/' + name + u"-dark.png"_s);
        QApplication::setPalette(light);
    }

    // The arrow keys are shortcuts of the active window.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        (void)QTest::qWaitForWindowActive(window, 1000);
    }

    static KQMediaView *viewOf(const QUuid &id)
    {
        KQMediaWindow *window = manager().window(id);
        return window ? window->mediaView() : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_revealed.clear();
        Views::DesktopOpener::setRevealer([this](const QString &path) { m_revealed.append(path); });
    }
    void cleanup()
    {
        manager().closeAll();
        QTest::qWait(20);
        Views::DesktopOpener::setRevealer({});
    }

    // Three photos open one window sized by the display rules, with three dots; arrows and the
    // round buttons wrap around, each page dips and the window grows to the next photo's size.
    void threePhotosPageAndResize()
    {
        MediaFiles files;
        const QList<QUrl> photos{files.picture(u"one.png"_s, 300, 200, Qt::darkCyan),
                                 files.picture(u"two.png"_s, 2000, 1000, Qt::darkMagenta),
                                 files.picture(u"three.png"_s, 260, 300, Qt::darkYellow)};
        const QUuid id = QUuid::createUuid();
        manager().openPhotos(photos, u"Three photos"_s, id);
        QCOMPARE(manager().windows().size(), 1);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(320, 240).expandedTo(QSize(300, 200))); // never below the default
        QCOMPARE(window->windowTitle(), u"Three photos"_s);
        KQMediaView *view = window->mediaView();
        QCOMPARE(view->dots().size(), 3);
        QVERIFY(view->dots().at(0)->property("current").toBool());
        QVERIFY(qobject_cast<KQMediaViewStaticView *>(view->pageWidget()));
        QVERIFY(!static_cast<KQMediaViewStaticView *>(view->pageWidget())->image().isNull());
        QVERIFY(view->pagingControl());
        QVERIFY(view->closeControl());
        shoot(window, u"MediaViewer-photos"_s);

        activate(window);
        QSignalSpy sizes(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        double lowest = 1.0;
        connect(view, &KQMediaView::viewOpacityChanged, this, [&lowest](double opacity) { lowest = std::min(lowest, opacity); });
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), 1);
        QVERIFY(view->dots().at(1)->property("current").toBool());
        QTRY_VERIFY(lowest < 1.0); // the page dips
        QTRY_COMPARE(view->viewOpacity(), 1.0); // and comes back
        const QSizeF second = MediaSizes::imageDisplaySize(photos.at(1).toLocalFile());
        QTRY_COMPARE(view->currentMinSize(), second);
        QVERIFY(std::any_of(sizes.cbegin(), sizes.cend(), [&](const QList<QVariant> &posted) {
            return posted.at(0).toString() == MediaNotifications::sizeChanged(id) && posted.at(1).toSizeF() == second;
        }));
        QTRY_COMPARE(window->size(), second.toSize().expandedTo(QSize(320, 240))); // never below the default

        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), 2);
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), 0); // next on the last shows the first
        QTest::mouseClick(view->pagingControl()->previousButton(), Qt::LeftButton);
        QTRY_COMPARE(view->currentIndex(), 2); // previous on the first shows the last
        QTest::mouseClick(view->pagingControl()->nextButton(), Qt::LeftButton);
        QTRY_COMPARE(view->currentIndex(), 0);
        QTest::mouseClick(view->dots().at(1), Qt::LeftButton);
        QTRY_COMPARE(view->currentIndex(), 1);
    }

    // Clicking the same article again only raises its window; deleting it closes the window,
    // and so do Ctrl+W and the round cross, after which the manager forgets it.
    void oneWindowPerItemAndClosing()
    {
        MediaFiles files;
        const QUrl photo = files.picture(u"one.png"_s, 400, 300);
        const QUuid id = QUuid::createUuid();
        manager().openPhotos({photo}, u"First"_s, id);
        manager().openPhotos({photo, photo}, u"Second"_s, id);
        QCOMPARE(manager().windows().size(), 1);
        QCOMPARE(manager().window(id)->windowTitle(), u"First"_s);
        QVERIFY(viewOf(id)->dots().isEmpty()); // one photo: no dots, no paging
        QVERIFY(!viewOf(id)->pagingControl());
        QVERIFY(viewOf(id)->closeControl());
        manager().close(QUuid::createUuid()); // not open: nothing happens
        QCOMPARE(manager().windows().size(), 1);
        manager().close(id);
        QVERIFY(manager().windows().isEmpty());

        manager().openPhotos({photo}, {}, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        activate(window);
        QCOMPARE(window->windowTitle(), id.toString(QUuid::WithoutBraces).toUpper());
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(manager().windows().isEmpty());

        // A decorated window of the desktop, which Escape closes too.
        manager().openPhotos({photo}, {}, id);
        window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
        activate(window);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(manager().windows().isEmpty());

        manager().openPhotos({photo}, {}, id);
        QVERIFY(QTest::qWaitForWindowExposed(manager().window(id)));
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        QTest::mouseClick(viewOf(id)->closeControl()->button(), Qt::LeftButton);
        QCOMPARE(std::count_if(posted.cbegin(), posted.cend(),
                               [&](const QList<QVariant> &p) { return p.at(0).toString() == MediaNotifications::closed(id); }),
                 1);
        QTRY_VERIFY(manager().windows().isEmpty());
    }

    // The controls show when the window opens and fade after 1.5 s unless the pointer is in the
    // window; the pointer notices of another item leave them alone.
    void controlsFade()
    {
        MediaFiles files;
        const QUrl photo = files.picture(u"one.png"_s, 400, 300);
        const QUuid id = QUuid::createUuid();
        QCursor::setPos(QPoint(-500, -500)); // the pointer is outside the window
        manager().openPhotos({photo, photo}, u"Fade"_s, id);
        QVERIFY(QTest::qWaitForWindowExposed(manager().window(id)));
        KQMediaViewControlFader *paging = viewOf(id)->pagingControl()->fader();
        KQMediaViewControlFader *close = viewOf(id)->closeControl()->fader();
        QCOMPARE(paging->opacity(), 1.0);
        QCOMPARE(close->opacity(), 1.0);
        QTest::qWait(1200);
        QCOMPARE(paging->opacity(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(paging->opacity(), 0.0, 2000);
        QTRY_COMPARE(close->opacity(), 0.0);

        Model::NotificationCenter::instance().post(MediaNotifications::mouseEntered(QUuid::createUuid()));
        QTest::qWait(30);
        QCOMPARE(paging->opacity(), 0.0);
        Model::NotificationCenter::instance().post(MediaNotifications::mouseEntered(id));
        QTRY_COMPARE(paging->opacity(), 1.0);
        QCOMPARE(close->opacity(), 1.0);
        QVERIFY(paging->isHover());
        QTest::qWait(1700); // hovering: no fade
        QCOMPARE(paging->opacity(), 1.0);
        Model::NotificationCenter::instance().post(MediaNotifications::mouseExited(id));
        QTRY_COMPARE(paging->opacity(), 0.0);
        QCOMPARE(close->opacity(), 0.0);

        auto *next = viewOf(id)->pagingControl()->nextButton();
        QCOMPARE(next->fillOpacity(), 0.7);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(next, &enter);
        QCOMPARE(next->fillOpacity(), 0.8);
        QCOMPARE(viewOf(id)->pagingControl()->previousButton()->fillOpacity(), 0.7);
    }

    // "Save to Downloads" twice gives cat.png and cat(1).png, each shown in its folder; "Copy
    // Image" leaves the file's address on the clipboard; with no Downloads folder the failure
    // line gives the reason and nothing is saved.
    void imageMenu()
    {
        MediaFiles files;
        const QUrl cat = files.picture(u"cat.png"_s, 400, 300);
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(QDir().mkpath(downloads));
        QDir(downloads).removeRecursively();
        QVERIFY(QDir().mkpath(downloads));
        const QUuid id = QUuid::createUuid();
        manager().openPhotos({cat}, u"Cat"_s, id);
        QCOMPARE(viewOf(id)->imageMenuURL(), std::optional(cat));

        KQMediaView *view = viewOf(id);
        std::unique_ptr<QMenu> menu(ImageOptionMenu::make(cat, view));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), u"Copy Image"_s);
        QCOMPARE(menu->actions().at(1)->text(), u"Save to Downloads"_s);
        // Each save says on the page which name the copy took; the second notice replaces the
        // first.
        const auto notices = [view] {
            QStringList texts;
            for (const QLabel *notice : view->findChildren<QLabel *>(u"mediaNotice"_s, Qt::FindDirectChildrenOnly)) {
                if (notice->isVisible())
                    texts.append(notice->text());
            }
            return texts;
        };
        menu->actions().at(1)->trigger();
        QCOMPARE(notices(), QStringList{u"Saved to Downloads as \"cat.png\""_s});
        menu->actions().at(1)->trigger();
        QTRY_COMPARE(notices(), QStringList{u"Saved to Downloads as \"cat(1).png\""_s});
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR")) {
            QVERIFY(QTest::qWaitForWindowExposed(view->window()));
            // The notice stays while the photograph waits for the controls to fade.
            KQMediaViewNotice::show(view, notices().value(0));
            shoot(view->window(), u"saved-notice"_s);
        }
        QVERIFY(QFile::exists(QDir(downloads).filePath(u"cat.png"_s)));
        QVERIFY(QFile::exists(QDir(downloads).filePath(u"cat(1).png"_s)));
        QCOMPARE(m_revealed, (QStringList{QDir(downloads).filePath(u"cat.png"_s), QDir(downloads).filePath(u"cat(1).png"_s)}));
        QVERIFY(QFile::exists(cat.toLocalFile())); // a copy: the source stays

        QApplication::clipboard()->setText(u"before"_s);
        menu->actions().at(0)->trigger();
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        QCOMPARE(copied->urls(), QList<QUrl>{cat});
        QCOMPARE(copied->text(), cat.toString()); // what was there before is gone

        std::unique_ptr<QMenu> none(ImageOptionMenu::make(std::nullopt, nullptr));
        QVERIFY(none->actions().isEmpty());

        // A missing Downloads folder is made; where it cannot be (a file in its place) the
        // reason comes back for the alert.
        QVERIFY(QDir(downloads).removeRecursively());
        QCOMPARE(ImageOptionMenu::saveToDownloads(cat).value_or(QString()), QDir(downloads).filePath(u"cat.png"_s));
        QVERIFY(QDir(downloads).removeRecursively());
        QFile blocker(downloads);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        StdoutCapture capture;
        const Result<QString> refused = ImageOptionMenu::saveToDownloads(cat);
        QVERIFY(!refused);
        QVERIFY(refused.error().message.contains(u"Downloads folder"_s));
        QCOMPARE(capture.countStartingWith(u"failed to save image to downloads directory: The Downloads folder"_s), 1);
        QVERIFY(QFile::remove(downloads));
    }

    // A mixed picture and video item: moving to the video makes a paused player, clears the
    // picture and announces the video's display size; the window follows.
    void mixedPictureAndVideo()
    {
        if (!MediaFiles::hasEncoder())
            QSKIP("ffmpeg is not installed, so no video can be made for this test");
        MediaFiles files;
        const QUrl photo = files.picture(u"photo.png"_s, 300, 200);
        QVERIFY(files.video(u"clip.mp4"_s, 360, 640));
        const QUuid id = QUuid::createUuid();
        manager().openMixed({photo, files.url(u"clip.mp4"_s)}, u"Mixed"_s, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        KQMediaView *view = window->mediaView();
        QVERIFY(!view->currentImage().isNull());
        QVERIFY(!view->currentPlayer());
        activate(window);
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), 1);
        QVERIFY(view->currentImage().isNull());
        QVERIFY(view->currentPlayer());
        QCOMPARE(view->viewOpacity(), 1.0); // no dip towards a video
        auto *player = qobject_cast<KQMediaPlayerView *>(view->pageWidget());
        QVERIFY(player);
        QCOMPARE(player->player(), view->currentPlayer());
        const Result<QSizeF> videoSize = MediaSizes::videoDisplaySize(files.path(u"clip.mp4"_s));
        QVERIFY(videoSize);
        QTRY_COMPARE(view->currentMinSize(), *videoSize);
        QTRY_COMPARE(window->size(), videoSize->toSize().expandedTo(QSize(320, 240)));
        QVERIFY(view->currentPlayer()->playbackState() != QMediaPlayer::PlayingState); // never autoplays
        // The time under the film is light on the black, in either scheme.
        QLabel *time = player->timeLabel();
        QVERIFY(time);
        const auto lightness = [](const QColor &c) { return c.lightnessF(); };
        QVERIFY(lightness(time->palette().color(QPalette::WindowText)) - lightness(time->palette().color(QPalette::Window)) > 0.6);
        QVERIFY(!view->imageMenuURL()); // no image menu on a video page
        shoot(window, u"MediaViewer-video"_s);
    }

    // Audio pages are shown at 480 x 320 each time; a video whose size cannot be worked out
    // prints the failure line and keeps the size.
    void audioAndBrokenVideo()
    {
        if (!MediaFiles::hasEncoder())
            QSKIP("ffmpeg is not installed, so no audio can be made for this test");
        MediaFiles files;
        QVERIFY(files.sound(u"a.mp3"_s));
        QVERIFY(files.sound(u"b.mp3"_s));
        const QUuid id = QUuid::createUuid();
        manager().openAudios({files.url(u"a.mp3"_s), files.url(u"b.mp3"_s)}, u"Sounds"_s, id);
        QCOMPARE(manager().window(id)->size(), QSize(480, 320));
        KQMediaView *view = viewOf(id);
        QVERIFY(qobject_cast<KQMediaPlayerView *>(view->pageWidget()));
        view->setCurrentIndex(1);
        QTRY_COMPARE(view->currentMinSize(), QSizeF(480, 320));

        QFile broken(files.path(u"broken.mp4"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no video here");
        broken.close();
        const QUuid other = QUuid::createUuid();
        StdoutCapture capture;
        manager().openVideos({files.url(u"a.mp3"_s), QUrl::fromLocalFile(broken.fileName())}, u"Broken"_s, other);
        viewOf(other)->setCurrentIndex(1);
        QTRY_COMPARE(capture.countStartingWith(u"failed to calculate best video size: "_s), 1);
        QCOMPARE(viewOf(other)->currentMinSize(), QSizeF(320, 240));
    }

    // A document shows its icon, its name and the link that shows it in its folder.
    void unsupportedFile()
    {
        MediaFiles files;
        const QUrl photo = files.picture(u"photo.png"_s, 300, 200);
        QFile document(files.path(u"Annual report.pdf"_s));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.write("%PDF-1.4\n");
        document.close();
        const QUrl pdf = QUrl::fromLocalFile(document.fileName());
        const QUuid id = QUuid::createUuid();
        manager().openMixed({photo, pdf}, u"Report"_s, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        KQMediaView *view = window->mediaView();
        view->setCurrentIndex(1);
        auto *unsupported = qobject_cast<KQMediaViewUnsupportedView *>(view->pageWidget());
        QVERIFY(unsupported);
        QVERIFY(view->currentImage().isNull());
        QCOMPARE(unsupported->findChild<QLabel *>(u"fileName"_s)->text(), u"Annual report.pdf"_s);
        QVERIFY(!unsupported->findChild<QLabel *>(u"fileIcon"_s)->pixmap().isNull());
        QCOMPARE(unsupported->revealButton()->text(), u"Show in Folder"_s);
        QCOMPARE(unsupported->revealButton()->toolTip(), pdf.toString(QUrl::FullyEncoded));
        QVERIFY(unsupported->revealButton()->toolTip().contains(u"Annual%20report.pdf"_s));
        QTest::mouseClick(unsupported->revealButton(), Qt::LeftButton);
        QCOMPARE(m_revealed, QStringList{document.fileName()});
        QCOMPARE(manager().windows().size(), 1); // the viewer stays open
        shoot(window, u"MediaViewer-document"_s);

        // A photo list entry that is no image shows the notice and keeps the image menu.
        const QUuid photos = QUuid::createUuid();
        manager().openPhotos({pdf}, {}, photos);
        QVERIFY(qobject_cast<KQMediaViewUnsupportedView *>(viewOf(photos)->pageWidget()));
        QCOMPARE(viewOf(photos)->imageMenuURL(), std::optional(pdf));
    }

    // An animated GIF plays; a still image shows still.
    void animatedImage()
    {
        if (!MediaFiles::hasEncoder())
            QSKIP("ffmpeg is not installed, so no animation can be made for this test");
        MediaFiles files;
        QVERIFY(files.animation(u"loop.gif"_s));
        QVERIFY(KQMediaManager::isAnimatedImage(files.path(u"loop.gif"_s)));
        QVERIFY(!KQMediaManager::isAnimatedImage(files.picture(u"still.png"_s, 20, 20).toLocalFile()));
        const QUuid id = QUuid::createUuid();
        manager().openPhotos({files.url(u"loop.gif"_s)}, u"Loop"_s, id);
        auto *animation = qobject_cast<KQMediaViewGIFAnimationView *>(viewOf(id)->pageWidget());
        QVERIFY(animation);
        QCOMPARE(animation->movie()->state(), QMovie::Running);
        QSignalSpy frames(animation->movie(), &QMovie::frameChanged);
        QTRY_VERIFY(frames.size() >= 2);
    }

    // An empty list, and an item without any list, show "No content." and read nothing.
    void emptyLists()
    {
        const QUuid id = QUuid::createUuid();
        manager().openMixed({}, u"Empty"_s, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *placeholder = qobject_cast<KQMediaViewPlaceholderView *>(viewOf(id)->pageWidget());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->text(), u"No content."_s);
        QVERIFY(viewOf(id)->dots().isEmpty());
        QVERIFY(viewOf(id)->closeControl());
        viewOf(id)->setCurrentIndex(3); // out of range: nothing changes
        QCOMPARE(viewOf(id)->currentIndex(), 0);
        QVERIFY(!viewOf(id)->imageMenuURL());
        QCOMPARE(window->size(), QSize(320, 240));
        shoot(window, u"MediaViewer-empty"_s);

        KQMediaView bare(KQMediaItem{QUuid::createUuid(), {}, {}, {}, {}, {}});
        QVERIFY(qobject_cast<KQMediaViewPlaceholderView *>(bare.pageWidget()));
        QVERIFY(!bare.closeControl());
        QCOMPARE(KQMediaViewPlaceholderView(QString()).text(), QString()); // an empty text stays empty
    }

    // A window opened again for the same post comes back where the user left it, but at the size
    // of the page it shows now: the first photo, not the last one the window was resized to.
    void reopenedWindowFitsItsFirstPage()
    {
        MediaFiles files;
        const QList<QUrl> photos{files.picture(u"wide.png"_s, 600, 400, Qt::darkCyan),
                                 files.picture(u"tall.png"_s, 300, 400, Qt::darkMagenta)};
        const QUuid id = QUuid::createUuid();
        manager().openPhotos(photos, u"Two photos"_s, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QSize first = window->size();
        const QSize second = MediaSizes::imageDisplaySize(photos.at(1).toLocalFile()).toSize().expandedTo(QSize(320, 240));
        QVERIFY(first != second);
        activate(window);
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(window->size(), second);
        auto *resizing = window->findChild<QPropertyAnimation *>();
        QVERIFY(resizing);
        QTRY_COMPARE(resizing->state(), QAbstractAnimation::Stopped);
        window->move(200, 150); // well inside the screen, so the kept place needs no clamping
        const QPoint centre = window->geometry().center();
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(manager().windows().isEmpty());

        manager().openPhotos(photos, u"Two photos"_s, id);
        window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), first);
        QVERIFY((window->geometry().center() - centre).manhattanLength() <= 4);
        QCOMPARE(window->mediaView()->currentIndex(), 0);
    }

    // A film stands paused on its first picture, not on black, until the user plays it; the arrow
    // keys still page when the player's own controls have the focus.
    void videoShowsItsFirstFrameAndKeysStillPage()
    {
        if (!MediaFiles::hasEncoder())
            QSKIP("ffmpeg is not installed, so no video can be made for this test");
        MediaFiles files;
        QVERIFY(files.video(u"clip.mp4"_s, 320, 240));
        const QUrl photo = files.picture(u"photo.png"_s, 300, 200);
        const QUuid id = QUuid::createUuid();
        manager().openMixed({files.url(u"clip.mp4"_s), photo}, u"Film"_s, id);
        KQMediaWindow *window = manager().window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        KQMediaView *view = window->mediaView();
        auto *page = qobject_cast<KQMediaPlayerView *>(view->pageWidget());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->shownFrame().isValid(), 10000);
        QVERIFY(view->currentPlayer()->playbackState() != QMediaPlayer::PlayingState);

        activate(window);
        page->positionSlider()->setFocus();
        QTRY_VERIFY(page->positionSlider()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), 1);
    }

    // Windows opened for different items at the same place step aside.
    void cascade()
    {
        MediaFiles files;
        const QUrl photo = files.picture(u"one.png"_s, 400, 300);
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        manager().openPhotos({photo}, u"A"_s, first);
        QTest::qWait(20);
        manager().openPhotos({photo}, u"B"_s, second);
        QTRY_COMPARE(manager().window(second)->pos(), manager().window(first)->pos() + QPoint(26, 26));
    }
};

int main(int argc, char **argv)
{
    // A home of its own, so the Downloads folder and the kept window frames are the test's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOWNLOAD_DIR");
    QApplication app(argc, argv);
    Views::AppPalette::apply(app);
    tst_MediaViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediaviewer.moc"
