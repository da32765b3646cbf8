// The viewer's rules that need no window: file kinds, display sizes of images and videos on a
// given screen, the window fit, free names in the Downloads folder, download statuses.

#include "media/mediafiles.h"

#include <media/KQMediaView/imageoptionmenu.h>
#include <media/KQMediaView/kqmediamanager.h>
#include <media/KQMediaView/mediakinds.h>
#include <media/KQMediaView/medianotifications.h>
#include <media/KQMediaView/mediasizes.h>
#include <media/vorletdownloaditem.h>

#include <QFile>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Vorlet::Media;
using namespace Qt::StringLiterals;

// Most tests here are tables: a function ending in _data fills the rows and its namesake runs once
// for each. Screens are passed in as plain sizes, so the expected numbers do not depend on the
// machine's display.
class tst_MediaSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::newRow("mov is a video") << u"clip.mov"_s << false << true << false;
        QTest::newRow("mp4 is a video") << u"clip.mp4"_s << false << true << false;
        QTest::newRow("m4a is audio") << u"song.m4a"_s << false << false << true;
        QTest::newRow("mp3 is audio") << u"song.mp3"_s << false << false << true;
        QTest::newRow("dng is a camera raw image") << u"shot.dng"_s << true << false << false;
        QTest::newRow("gif is an image") << u"loop.gif"_s << true << false << false;
        QTest::newRow("txt is none") << u"notes.txt"_s << false << false << false;
        QTest::newRow("no extension is none") << u"README"_s << false << false << false;
        // The name is judged by txt alone; the png before it does not make it an image.
        QTest::newRow("only the last extension counts") << u"photo.png.txt"_s << false << false << false;
        QTest::newRow("unknown extension is none") << u"data.zzqx"_s << false << false << false;
    }
    void fileKinds()
    {
        QFETCH(QString, name);
        const QUrl url = QUrl::fromLocalFile(u"/nowhere/"_s + name); // the file need not exist
        // QTEST fetches the expected value from the named column itself, so only the name needs a
        // QFETCH.
        QTEST(MediaKinds::isImage(url), "image");
        QTEST(MediaKinds::isVideo(url), "video");
        QTEST(MediaKinds::isAudio(url), "audio");
    }

    // On the 1440 x 900 screen the limits are half of each side, 720 and 450, and only one applies
    // to an image. A landscape one is held by its width: 4000 x 3000 becomes 720 wide and 720 * 3
    // / 4 = 540 high, although 540 is above 450. Others are held by their height: 1000 x 2000
    // becomes 450 high and 225 wide.
    void imageDisplaySize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSizeF>("shown");
        QTest::newRow("large landscape halves the width") << QSize(4000, 3000) << QSizeF(720, 540);
        QTest::newRow("small keeps its size") << QSize(600, 400) << QSizeF(600, 400);
        QTest::newRow("tall halves the height") << QSize(1000, 2000) << QSizeF(225, 450);
        QTest::newRow("square uses the height") << QSize(1000, 1000) << QSizeF(450, 450);
        // The limit itself still fits: 720 is not above 720, and the height of 500 is not held to
        // 450 in a landscape image.
        QTest::newRow("exactly the limit keeps its size") << QSize(720, 500) << QSizeF(720, 500);
    }
    void imageDisplaySize()
    {
        QFETCH(QSize, image);
        MediaFiles files;
        const QUrl url = files.picture(u"picture.png"_s, image.width(), image.height());
        const MediaSizes::Screen screen{QSizeF(1440, 900), 1.0};
        QTEST(MediaSizes::imageDisplaySize(url.toLocalFile(), screen), "shown");
    }

    // Without a screen, for a file that is no image and for an image without a size, the
    // default size stands.
    void imageDisplaySizeFallsBack()
    {
        MediaFiles files;
        const QString picture = files.picture(u"picture.png"_s, 4000, 3000).toLocalFile();
        // The picture is a good one, so only the missing screen can lead to the default.
        QCOMPARE(MediaSizes::imageDisplaySize(picture, std::nullopt), QSizeF(320, 240));
        // The name says png but the content does not, so the size cannot be had from the file.
        QFile text(files.path(u"fake.png"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        // Closing writes the buffered text to disk before the file is read by its name.
        text.close();
        QCOMPARE(MediaSizes::imageDisplaySize(text.fileName(), MediaSizes::Screen{QSizeF(1440, 900), 1.0}),
                 QSizeF(320, 240));
    }

    void videoDisplaySize()
    {
        if (!MediaFiles::hasEncoder())
            QSKIP("ffmpeg is not installed, so no video can be made for this test");
        MediaFiles files;
        QVERIFY(files.video(u"portrait.mp4"_s, 1920, 1080, 90));
        QVERIFY(files.video(u"small.mp4"_s, 640, 360));
        QVERIFY(files.sound(u"tone.mp3"_s));
        const MediaSizes::Screen retina{QSizeF(1440, 900), 2.0};
        // Turned a quarter: (-1080, 1920) / 2 = (540, 960), aspect 0.5625, limited to 450 high.
        QCOMPARE(MediaSizes::videoDisplaySize(files.path(u"portrait.mp4"_s), retina), QSizeF(253.125, 450));
        // On a screen of scale 2 the pixels are halved: 640 x 360 becomes 320 x 180, which is
        // within both limits and stays.
        QCOMPARE(MediaSizes::videoDisplaySize(files.path(u"small.mp4"_s), retina), QSizeF(320, 180));
        // A readable file without a picture gives the default size and no error; only the missing
        // file below gives an error.
        QCOMPARE(MediaSizes::videoDisplaySize(files.path(u"tone.mp3"_s), retina), QSizeF(320, 240));
        QCOMPARE(MediaSizes::videoDisplaySize(files.path(u"small.mp4"_s), std::nullopt), QSizeF(320, 240));
        const Vorlet::Result<QSizeF> missing = MediaSizes::videoDisplaySize(files.path(u"gone.mp4"_s), retina);
        QVERIFY(!missing);
        QVERIFY(!missing.error().message.isEmpty());
    }

    void fittedContentSize_data()
    {
        QTest::addColumn<QSizeF>("wanted");
        QTest::addColumn<QSizeF>("screen");
        QTest::addColumn<QSizeF>("fitted");
        const QSizeF hd(1920, 1080);
        QTest::newRow("smaller than the screen is kept") << QSizeF(600, 400) << hd << QSizeF(600, 400);
        // The width comes down to half the screen's height, 1080 / 2 = 540, and the height follows
        // from the aspect: 540 * 9 / 16 = 303.75.
        QTest::newRow("4K hint: the height limit bounds the width") << QSizeF(3840, 2160) << hd << QSizeF(540, 303.75);
        // The aspect of 5 to 1 is kept: with a width of 800 the height is 800 / 5 = 160.
        QTest::newRow("wide hint") << QSizeF(4000, 800) << hd << QSizeF(800, 160);
        // The width is 540 again, and the aspect of 1 to 2 makes the height 1080. The height is
        // not cut to 540 as well.
        QTest::newRow("tall hint as tall as the screen") << QSizeF(1000, 2000) << hd << QSizeF(540, 1080);
        // A height of zero gives no aspect to scale by.
        QTest::newRow("zero height is no size") << QSizeF(100, 0) << hd << QSizeF(320, 240);
        // Comparisons with NaN are false, so a mere check against the limits would not catch it.
        QTest::newRow("not finite is no size")
            << QSizeF(std::numeric_limits<double>::quiet_NaN(), 300) << hd << QSizeF(320, 240);
        QTest::newRow("infinite is no size")
            << QSizeF(std::numeric_limits<double>::infinity(), 300) << hd << QSizeF(320, 240);
    }
    void fittedContentSize()
    {
        QFETCH(QSizeF, wanted);
        QFETCH(QSizeF, screen);
        QTEST(MediaSizes::fittedContentSize(wanted, screen), "fitted");
    }

    // Without a size hint the window's size comes from the item's first file.
    void contentSizeFromItem()
    {
        MediaFiles files;
        const QUrl photo = files.picture(u"photo.png"_s, 4000, 3000);
        const QSizeF screen(1440, 900);
        const QUuid id = QUuid::createUuid();
        // A hint of 0 x 0 counts as none. In the items below, {} leaves a list out while
        // QList<QUrl>{} gives an empty one, and the two are told apart: an empty list in the audio
        // place still gives 480 x 320.
        const auto content = [&](KQMediaItem item) { return KQMediaManager::contentSize(item, {0, 0}, screen); };
        QCOMPARE(content({id, {}, QList<QUrl>{photo}, {}, {}, {}}), QSizeF(720, 540));
        QCOMPARE(content({id, {}, QList<QUrl>{}, {}, {}, {}}), QSizeF(320, 240));
        QCOMPARE(content({id, {}, {}, {}, QList<QUrl>{}, {}}), QSizeF(480, 320));
        // No step of this test makes a.mp4, so its size cannot be read; the window gets the
        // default size instead of an error.
        QCOMPARE(content({id, {}, {}, QList<QUrl>{files.url(u"a.mp4"_s)}, {}, {}}), QSizeF(320, 240));
        // The first file decides: the sound gives 480 x 320 and the photo after it is not
        // considered. With the photo alone, in the next line, the same list gives 720 x 540.
        QCOMPARE(content({id, {}, {}, {}, {}, QList<QUrl>{files.url(u"a.mp3"_s), photo}}), QSizeF(480, 320));
        QCOMPARE(content({id, {}, {}, {}, {}, QList<QUrl>{photo}}), QSizeF(720, 540));
        QCOMPARE(content({id, {}, {}, {}, {}, QList<QUrl>{}}), QSizeF(320, 240));
        // A hint with one side zero is dropped whole; its width of 600 is not used.
        QCOMPARE(KQMediaManager::contentSize({id, {}, QList<QUrl>{photo}, {}, {}, {}}, {600, 0}, screen),
                 QSizeF(720, 540));
        QCOMPARE(MediaSizes::minimumWindowSize({1000, 500}), QSizeF(400, 240));
    }

    // Poster and listener meet by the text of the name alone, so the form of the id matters: no
    // braces and upper-case digits, although the id is written in lower case here.
    void notificationNames()
    {
        const QUuid id(u"{6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b}"_s);
        QCOMPARE(MediaNotifications::sizeChanged(id), u"KQMediaViewSizeChangedNotification-6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s);
        QCOMPARE(MediaNotifications::closed(id), u"KQMediaViewClosedNotification-6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s);
        QCOMPARE(MediaNotifications::mouseEntered(id), u"KQMediaViewMouseEnteredNotification-6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s);
        QCOMPARE(MediaNotifications::mouseExited(id), u"KQMediaViewMouseExitedNotification-6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"_s);
    }

    void freeNames_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        QTest::newRow("free name is kept") << QStringList{} << u"cat.png"_s << u"cat.png"_s;
        QTest::newRow("taken gets (1)") << QStringList{u"cat.png"_s} << u"cat.png"_s << u"cat(1).png"_s;
        QTest::newRow("then (2)") << QStringList{u"cat.png"_s, u"cat(1).png"_s} << u"cat.png"_s << u"cat(2).png"_s;
        // The wanted name is tried first and numbers only when it is taken, so a leftover
        // cat(1).png does not matter.
        QTest::newRow("only (1) taken keeps the name") << QStringList{u"cat(1).png"_s} << u"cat.png"_s << u"cat.png"_s;
        QTest::newRow("last extension split off") << QStringList{u"archive.tar.gz"_s} << u"archive.tar.gz"_s
                                                  << u"archive.tar(1).gz"_s;
        // The name is put together as base, number, dot and extension; with an empty extension the
        // dot remains.
        QTest::newRow("no extension ends with the dot") << QStringList{u"README"_s} << u"README"_s << u"README(1)."_s;
        QTest::newRow("a folder counts as taken") << QStringList{u"cat.png/"_s} << u"cat.png"_s << u"cat(1).png"_s;
    }
    void freeNames()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        // Each row gets an empty folder of its own, removed when the function returns, so no row
        // sees another's files.
        QTemporaryDir folder;
        for (const QString &entry : present) {
            if (entry.endsWith(u'/')) {
                // The slash only marks a folder in the table: "cat.png/" makes a folder named
                // cat.png.
                QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
            } else {
                // Opening for writing creates the file; it stays empty, as only its being there
                // counts.
                QFile file(QDir(folder.path()).filePath(entry));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        // The folder's path differs from run to run, so only the last part is compared.
        QTEST(QFileInfo(ImageOptionMenu::freePath(folder.path(), name)).fileName(), "free");
    }

    void downloadStatuses()
    {
        QCOMPARE(downloadItemStatus(3), std::optional(VorletDownloadItemStatus::Cancelled));
        QCOMPARE(downloadItemStatus(0), std::optional(VorletDownloadItemStatus::Downloading));
        // 4 and -1 lie just outside the numbers 0 to 3 and give no status, rather than being
        // forced into the nearest one.
        QCOMPARE(downloadItemStatus(4), std::nullopt);
        QCOMPARE(downloadItemStatus(-1), std::nullopt);
        // The progress is made without a download behind it, so the item has no file name to show
        // and falls back to a fixed one.
        const VorletDownloadItem item{QUuid::createUuid(), QDateTime::currentDateTime(),
                                      std::make_shared<DownloadProgress>(nullptr)};
        QCOMPARE(item.name(), u"vorlet.default.download"_s);
    }
};

QTEST_MAIN(tst_MediaSizes)
#include "tst_mediasizes.moc"
