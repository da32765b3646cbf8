/*
 * Drives the ArticleMedia functions against real files: tests fill a temporary public folder
 * through MediaFixture, set the article's fields, and check the return value, the files written
 * and the progress lines. The functions hand back what should be stored, such as a hero name, a
 * size or the key of a finished operation, and the test plays the caller by putting keys into an
 * OperationDates map or sizes into the article for the next call. Progress lines go to standard
 * output, so a StdoutCapture has to be alive before the call whose lines are checked.
 */
#include "mediafixture.h"
#include "stdoutcapture.h"

#include <render/media/articlemedia.h>
#include <render/media/attachmentmimetype.h>
#include <render/media/publicfolder.h>

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Render;

class tst_ArticleMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // init() runs before each test function and data row, so the rule that a warning is a failure
    // is in force throughout.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void formatDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_s;
        QTest::newRow("under-a-minute") << qint64(59) << u"00:59"_s;
        QTest::newRow("minute-and-second") << qint64(61) << u"01:01"_s;
        QTest::newRow("last-before-hour") << qint64(3599) << u"59:59"_s;
        // From 3600 s on a third group for the hours appears; below that the text is minutes and
        // seconds alone.
        QTest::newRow("hour") << qint64(3600) << u"01:00:00"_s;
        QTest::newRow("hour-minute-second") << qint64(3661) << u"01:01:01"_s;
        // 90061 s is 25 x 3600 + 61: hours run on past 24 and are not split into days.
        QTest::newRow("over-a-day") << qint64(90061) << u"25:01:01"_s;
    }
    void formatDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ArticleMedia::formatDuration(seconds), text);
    }

    void mimeType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("type");
        QTest::newRow("jpeg") << u"a.jpg"_s << true << u"image/jpeg"_s;
        QTest::newRow("upper-case-extension") << u"B.JPEG"_s << true << u"image/jpeg"_s;
        QTest::newRow("png") << u"c.png"_s << true << u"image/png"_s;
        QTest::newRow("webp") << u"d.webp"_s << true << u"image/webp"_s;
        QTest::newRow("mp3") << u"e.mp3"_s << true << u"audio/mpeg"_s;
        QTest::newRow("m4a") << u"f.m4a"_s << true << u"audio/mp4"_s;
        QTest::newRow("mp4") << u"g.mp4"_s << true << u"video/mp4"_s;
        QTest::newRow("mov") << u"h.mov"_s << true << u"video/quicktime"_s;
        QTest::newRow("pdf") << u"i.pdf"_s << true << u"application/pdf"_s;
        QTest::newRow("from-system-database") << u"j.odt"_s << true
                                              << u"application/vnd.oasis.opendocument.text"_s;
        QTest::newRow("unknown-extension") << u"k.zzqq"_s << true << u"application/octet-stream"_s;
        QTest::newRow("no-extension") << u"README"_s << true << u"application/octet-stream"_s;
        // gone.jpg gets the fallback type in spite of its known extension, because there is no
        // such file.
        QTest::newRow("missing-file") << u"gone.jpg"_s << false << u"application/octet-stream"_s;
        // present is false here because writing this name would put a file outside the fixture's
        // folder.
        QTest::newRow("path-outside-folder") << u"../x.jpg"_s << false << u"application/octet-stream"_s;
    }
    void mimeType()
    {
        QFETCH(QString, name);
        QFETCH(bool, present);
        QFETCH(QString, type);
        MediaFixture fixture;
        // The content is a single x in each file, so the expected types have to come from the
        // name.
        if (present)
            fixture.writeText(name, "x");
        // Keeps the function's quoted progress lines out of the test log; the text of a failed
        // QCOMPARE is passed on when the capture ends.
        StdoutCapture capture;
        QCOMPARE(ArticleMedia::attachmentMimeType(fixture.article, name), type);
    }

    // Small files are searched for the node's error reply as bytes: a tiny picture is fine and
    // never stops the check.
    // Without a public folder (an article not in a site) nothing is read or written anywhere.
    void noFolderNoFiles()
    {
        // The working directory becomes an empty folder because a path built from an empty public
        // folder is relative: _grid.png would land here, and the isEmpty() check at the end would
        // see it.
        QTemporaryDir workingDir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(workingDir.path());
        MediaFixture fixture;
        // The picture exists and is large enough for a grid, so the cleared folder is the one
        // reason for nothing to happen.
        fixture.writeImage(u"hero.png"_s, {700, 700});
        fixture.article.heroImage = u"hero.png"_s;
        fixture.article.publicFolder.clear();
        StdoutCapture capture;
        QVERIFY(!ArticleMedia::saveHeroGrid(fixture.article, {}).setHasHeroGrid);
        const ArticleMedia::HeroImageChoice hero = ArticleMedia::heroImage(fixture.article);
        QCOMPARE(hero.name, std::optional<QString>(u"hero.png"_s)); // kept, not cleared
        QVERIFY(!hero.clearStored);
        // Leaves the folder before workingDir deletes it, so that later tests do not run in a
        // directory that is gone.
        QDir::setCurrent(previous);
        QVERIFY(QDir(workingDir.path()).isEmpty());
    }

    void heroImage_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("hero");
        // store asks the caller to keep the name that was found. The rows expect it for pictures
        // found among the attachments, not for a stored name, a video or a PDF.
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("line");
        // clear asks the caller to drop a stored name whose file is gone when the search finds
        // nothing to replace it.
        QTest::addColumn<bool>("clear");
        // The 300 x 200 picture comes first, so a result of big.jpg shows that size goes before
        // order.
        const QStringList both = {u"small.png"_s, u"big.jpg"_s};
        QTest::newRow("large-enough-wins") << both << QString() << QString() << u"big.jpg"_s << true
                                           << u"HeroImage: big.jpg"_s << false;
        QTest::newRow("small-only-first-anyway")
            << QStringList{u"small.png"_s} << QString() << QString() << u"small.png"_s << true
            << u"HeroImage: return the first image anyway for Trip: small.png"_s << false;
        QTest::newRow("text-only-none") << QStringList{u"notes.txt"_s} << QString() << QString()
                                        << QString() << false << u"HeroImage: NOT FOUND"_s << false;
        QTest::newRow("upper-case-extension")
            << QStringList{u"Photo.JPG"_s} << QString() << QString() << u"Photo.JPG"_s << true
            << u"HeroImage: Photo.JPG"_s << false;
        // A video wins over the attachments. The thumbnail's name is returned although the fixture
        // holds neither clip.mp4 nor a thumbnail.
        QTest::newRow("video-first") << both << QString() << u"clip.mp4"_s
                                     << u"_videoThumbnail.png"_s << false
                                     << u"HeroImage: video content found"_s << false;
        // The same holds for a lone PDF: the preview's name comes back before a preview was made.
        QTest::newRow("pdf-lower-case") << QStringList{u"paper.pdf"_s} << QString() << QString()
                                        << u"_preview.png"_s << false
                                        << u"HeroImage: PDF content found"_s << false;
        // Beside other files a PDF's page is not made into a picture: an image is chosen.
        QTest::newRow("pdf-beside-image") << QStringList{u"paper.pdf"_s, u"big.jpg"_s} << QString() << QString()
                                          << u"big.jpg"_s << true << u"HeroImage: big.jpg"_s << false;
        // The search takes the PDF extension in lower case alone, and Doc.PDF is no picture
        // either, which leaves 0 candidates.
        QTest::newRow("pdf-upper-case-is-no-pdf")
            << QStringList{u"Doc.PDF"_s} << QString() << QString() << QString() << false
            << u"HeroImage candidates: 0 []"_s << false;
        // The stored picture wins over a video and over a larger attachment. An empty line column
        // means that no progress line is checked for the row.
        QTest::newRow("stored-wins") << both << u"small.png"_s << u"clip.mp4"_s << u"small.png"_s
                                     << false << QString() << false;
        // deleted.png is never written. clear stays false, as the newly found name replaces the
        // old one.
        QTest::newRow("stored-but-removed-searches-again")
            << both << u"deleted.png"_s << QString() << u"big.jpg"_s << true
            << u"HeroImage: stored deleted.png no longer exists, searching again"_s << false;
        QTest::newRow("stored-removed-nothing-found")
            << QStringList{u"notes.txt"_s} << u"deleted.png"_s << QString() << QString() << false
            << u"HeroImage: NOT FOUND"_s << true;
        // ../big.jpg is refused for its path and not reduced to the big.jpg that does exist in the
        // folder, so small.png is taken as the fallback.
        QTest::newRow("name-outside-folder-skipped")
            << QStringList{u"../big.jpg"_s, u"small.png"_s} << QString() << QString()
            << u"small.png"_s << true << u"HeroImage: invalid URL for item: ../big.jpg nil"_s << false;
    }
    void heroImage()
    {
        QFETCH(QStringList, attachments);
        QFETCH(QString, stored);
        QFETCH(QString, video);
        QFETCH(QString, hero);
        QFETCH(bool, store);
        QFETCH(QString, line);
        QFETCH(bool, clear);
        MediaFixture fixture;
        // The same four files exist for each row; the attachment list decides which are looked at.
        // That is why text-only-none finds no hero with three pictures in the folder.
        fixture.writeImage(u"small.png"_s, {300, 200});
        fixture.writeImage(u"big.jpg"_s, {1600, 1200}, Qt::green, Qt::red, "JPEG");
        fixture.writeImage(u"Photo.JPG"_s, {800, 600}, Qt::green, Qt::red, "JPEG");
        fixture.writeText(u"notes.txt"_s, "hello");
        fixture.article.attachments = attachments;
        // Empty strings in the table stand for fields that are not set; assigning one would make
        // the optional hold an empty name.
        if (!stored.isEmpty())
            fixture.article.heroImage = stored;
        if (!video.isEmpty())
            fixture.article.videoFilename = video;

        StdoutCapture capture;
        const ArticleMedia::HeroImageChoice choice = ArticleMedia::heroImage(fixture.article);
        QCOMPARE(choice.name.value_or(QString()), hero);
        QCOMPARE(choice.store, store);
        QCOMPARE(choice.clearStored, clear);
        if (!line.isEmpty())
            QVERIFY2(capture.hasDebugLine(line), qPrintable(capture.lines().join(u" | "_s)));
        // A size is checked for the results to be stored, against the one Qt reads from the chosen
        // file.
        if (store) {
            const QSize expected = QImage(fixture.path(hero)).size();
            QCOMPARE(choice.pixelSize, std::optional<QSize>(expected));
        }
    }

    void pixelSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("known");
        QTest::newRow("bitmap") << u"a.png"_s << QSizeF(640, 480) << true;
        QTest::newRow("high-resolution-bitmap-in-pixels") << u"retina.png"_s << QSizeF(1200, 800) << true;
        // The SVG declares 50 x 20 but has no pixels. The result is a value of 0 x 0, which
        // differs from the empty result for a text file or a missing one.
        QTest::newRow("vector-has-no-pixels") << u"logo.svg"_s << QSizeF(0, 0) << true;
        QTest::newRow("not-an-image") << u"notes.txt"_s << QSizeF() << false;
        QTest::newRow("missing") << u"gone.png"_s << QSizeF() << false;
    }
    void pixelSize()
    {
        QFETCH(QString, name);
        QFETCH(QSizeF, size);
        QFETCH(bool, known);
        MediaFixture fixture;
        fixture.writeImage(u"a.png"_s, {640, 480});
        fixture.writeHighResolutionImage(u"retina.png"_s);
        fixture.writeText(u"logo.svg"_s,
                          "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'/>");
        fixture.writeText(u"notes.txt"_s, "text");
        const std::optional<QSizeF> measured = ArticleMedia::imagePixelSize(fixture.article, name);
        QCOMPARE(measured.has_value(), known);
        if (known)
            QCOMPARE(*measured, size);
    }

    // The hero size is stored only when it changed; a high-resolution picture counts in points
    // for the search but is stored in pixels.
    void heroImageSize()
    {
        MediaFixture fixture;
        fixture.writeHighResolutionImage(u"retina.png"_s);
        fixture.article.attachments = QStringList{u"retina.png"_s};
        StdoutCapture capture;
        // The article has no stored size yet, so the measured one counts as a change.
        QCOMPARE(ArticleMedia::heroImageSizeUpdate(fixture.article), std::optional<QSize>(QSize(1200, 800)));
        // 5669 dots per metre are 143.99 dpi, so 1200 pixels come to about 600.03 points at 72 to
        // the inch; matching the start of the line leaves room for that fraction.
        QCOMPARE(capture.countStartingWith(u"HeroImage: candidate size: (600.0"_s), 1); // 144 dpi
        QVERIFY(capture.hasDebugLine(u"Hero image size saved for Trip: 1200.0 x 800.0"_s));
        // Plays the caller that stores the size; measuring the same picture again then gives
        // nothing to store.
        fixture.article.heroImageWidth = 1200;
        fixture.article.heroImageHeight = 800;
        QCOMPARE(ArticleMedia::heroImageSizeUpdate(fixture.article), std::nullopt);
    }

    void heroGrid_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("side");
        // The side is the shorter edge but at most 512: 300 stays 300 and is not enlarged, while
        // 1000 and 700 come down to 512.
        QTest::newRow("square-smaller-than-grid") << QSize(300, 300) << 300;
        QTest::newRow("wide-crops-centre") << QSize(2000, 1000) << 512;
        QTest::newRow("tall-crops-centre") << QSize(700, 1400) << 512;
    }
    void heroGrid()
    {
        QFETCH(QSize, source);
        QFETCH(int, side);
        MediaFixture fixture;
        fixture.writeImage(u"hero.png"_s, source);
        fixture.article.heroImage = u"hero.png"_s;
        StdoutCapture capture;
        // The empty map says that no operation was done before.
        const ArticleMedia::HeroGridResult result = ArticleMedia::saveHeroGrid(fixture.article, {});
        QVERIFY(result.setHasHeroGrid);
        // The key joins the article's id in upper case without braces, the operation and the
        // picture's name, so another hero picture gets a key of its own.
        QCOMPARE(result.completedKey,
                 std::optional<QString>(u"0F2D5C7E-1A2B-4C3D-8E9F-A0B1C2D3E4F5-hero-grid-hero.png"_s));
        for (const QString &name : {u"_grid.png"_s, u"_grid.jpg"_s}) {
            const QImage grid(fixture.path(name));
            QCOMPARE(grid.size(), QSize(side, side));
            // The red side bands lie outside the centre square.
            const QColor corner = grid.pixelColor(1, 1);
            // The wide source has red bands of (2000 - 1000) / 2 = 500 pixels, so its centre
            // square starts where the green does; a squeezed picture would be red at (1, 1). The
            // bounds leave room for JPEG loss. writeImage() draws no bands for the square and the
            // tall source.
            QVERIFY2(corner.green() > 200 && corner.red() < 60, qPrintable(name));
        }
        // The source picture is RGB32 without alpha, so the channel is added on the way.
        QVERIFY(QImage(fixture.path(u"_grid.png"_s)).hasAlphaChannel()); // RGBA, 8 bits each
        QVERIFY(capture.hasDebugLine(u"Hero grid is saved for Trip"_s));
    }

    // A second build skips the grid while its record and both files are there; a lost
    // "_grid.png" makes it again.
    void heroGridAlreadyDone()
    {
        MediaFixture fixture;
        fixture.writeImage(u"hero.png"_s, {800, 600});
        fixture.article.heroImage = u"hero.png"_s;
        OperationDates ops;
        {
            // Each step has its own capture, closed before the next one starts, so its lines come
            // from one call.
            StdoutCapture capture;
            // The caller records the returned key with a date, here a fixed one so that the line
            // checked below is known word for word.
            ops.insert(*ArticleMedia::saveHeroGrid(fixture.article, ops).completedKey,
                       QDateTime(QDate(2026, 12, 19), QTime(4, 8, 45), QTimeZone::utc()));
        }
        // With the record and _grid.png in place, a missing _grid.jpg does not start the work
        // again: the second call skips and leaves it missing.
        QFile::remove(fixture.path(u"_grid.jpg"_s));
        {
            StdoutCapture capture;
            const ArticleMedia::HeroGridResult again = ArticleMedia::saveHeroGrid(fixture.article, ops);
            QVERIFY(!again.setHasHeroGrid);
            QVERIFY(!again.completedKey);
            QVERIFY(capture.hasDebugLine(
                u"Hero grid operation for 0F2D5C7E-1A2B-4C3D-8E9F-A0B1C2D3E4F5-hero-grid-hero.png "
                "is already done at 2026-12-19 04:08:45 +0000"_s));
            QVERIFY(!fixture.exists(u"_grid.jpg"_s));
        }
        // The record alone is not enough. Once _grid.png is gone the same map no longer stops the
        // work, and both files are written.
        QFile::remove(fixture.path(u"_grid.png"_s));
        StdoutCapture capture;
        QVERIFY(ArticleMedia::saveHeroGrid(fixture.article, ops).completedKey);
        QVERIFY(fixture.exists(u"_grid.png"_s));
        QVERIFY(fixture.exists(u"_grid.jpg"_s));
    }

    void pdfPreview_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("made");
        QTest::newRow("single-pdf") << QStringList{u"paper.pdf"_s} << true;
        // Unlike the hero search, the preview takes the extension in either case.
        QTest::newRow("upper-case-extension") << QStringList{u"Doc.PDF"_s} << true;
        // The PDF has to be the article's sole attachment.
        QTest::newRow("pdf-beside-image") << QStringList{u"paper.pdf"_s, u"a.png"_s} << false;
        QTest::newRow("pdf-file-missing") << QStringList{u"gone.pdf"_s} << false;
        // The name passes but the content does not: there is no result and no _preview.png is left
        // behind.
        QTest::newRow("not-a-pdf-inside") << QStringList{u"fake.pdf"_s} << false;
    }
    void pdfPreview()
    {
        QFETCH(QStringList, attachments);
        QFETCH(bool, made);
        MediaFixture fixture;
        fixture.writePdf(u"paper.pdf"_s);
        fixture.writePdf(u"Doc.PDF"_s);
        fixture.writeImage(u"a.png"_s, {10, 10});
        fixture.writeText(u"fake.pdf"_s, "not a pdf");
        fixture.article.attachments = attachments;
        const std::optional<ArticleMedia::PdfPreviewResult> preview =
            ArticleMedia::savePdfPreview(fixture.article);
        QCOMPARE(preview.has_value(), made);
        QCOMPARE(fixture.exists(u"_preview.png"_s), made);
        if (made) {
            // A6 is 298 x 420 points; the page is drawn one pixel per point.
            const QImage image(fixture.path(u"_preview.png"_s));
            // A6 is 105 x 148 mm, or 297.6 x 419.5 points, so one pixel of rounding either way is
            // allowed.
            QVERIFY(std::abs(image.width() - 298) <= 1 && std::abs(image.height() - 420) <= 1);
            QCOMPARE(preview->heroImage, u"_preview.png"_s);
            QCOMPARE(preview->pixelSize, std::optional<QSize>(image.size()));
            // The writer works at 72 dpi, one unit per point, so the 100 x 100 blue square covers
            // this pixel; a blank page of the right size would fail here.
            QCOMPARE(image.pixelColor(50, 50), QColor(Qt::blue));
        }
    }

    // The first frame comes out turned as the track's display matrix asks, and the play time
    // is the container's duration without its fraction.
    void videoThumbnailAndDuration()
    {
        if (!MediaFixture::hasEncoder())
            QSKIP("ffmpeg is not installed, so no video can be made for this test");
        MediaFixture fixture;
        // Left half red, right half blue, 160 x 90, 1.5 s; then the same with a 90 degree turn.
        QVERIFY(fixture.encode(u"flat.mp4"_s,
                               {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                u"color=c=red:s=80x90:d=1.5,pad=160:90:0:0:blue"_s, u"-c:v"_s,
                                u"mpeg4"_s, u"-q:v"_s, u"2"_s}));
        // The stream is copied and just its rotation changes, so the stored frames stay 160 x 90;
        // a thumbnail of 90 x 160 shows that the turn was applied.
        QVERIFY(fixture.encode(u"turned.mp4"_s, {u"-i"_s, fixture.path(u"flat.mp4"_s), u"-c"_s,
                                                 u"copy"_s, u"-metadata:s:v"_s, u"rotate=90"_s}));
        QVERIFY(fixture.encode(u"tone.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                               u"sine=frequency=440:duration=2.5"_s}));

        fixture.article.videoFilename = u"flat.mp4"_s;
        StdoutCapture capture;
        const std::optional<QImage> flat = ArticleMedia::videoThumbnail(fixture.article);
        QVERIFY(flat);
        QCOMPARE(flat->size(), QSize(160, 90));
        // Bounds are used instead of exact colours because the video encoding is lossy.
        QVERIFY(flat->pixelColor(10, 45).red() > 200 && flat->pixelColor(150, 45).blue() > 200);

        fixture.article.videoFilename = u"turned.mp4"_s;
        const std::optional<QImage> turned = ArticleMedia::videoThumbnail(fixture.article);
        QVERIFY(turned);
        QCOMPARE(turned->size(), QSize(90, 160));
        // Turned a quarter counter-clockwise: the right (blue) half is now on top.
        QVERIFY(turned->pixelColor(45, 10).blue() > 200 && turned->pixelColor(45, 150).red() > 200);

        // 2.5 s give 2 here and 1.5 s give 1 on the next line; rounding would give 3 and 2.
        QCOMPARE(ArticleMedia::audioDuration(fixture.article, u"tone.mp3"_s), std::optional<qint64>(2));
        QCOMPARE(ArticleMedia::audioDuration(fixture.article, u"flat.mp4"_s), std::optional<qint64>(1));
        QCOMPARE(ArticleMedia::audioDuration(fixture.article, u"missing.mp3"_s), std::nullopt);
        // An article without audio has no name to pass, and gets an empty result like a missing
        // file.
        QCOMPARE(ArticleMedia::audioDuration(fixture.article, std::nullopt), std::nullopt);
        QCOMPARE(ArticleMedia::attachmentFileSize(fixture.article, u"tone.mp3"_s),
                 std::optional<qint64>(QFileInfo(fixture.path(u"tone.mp3"_s)).size()));
        QCOMPARE(ArticleMedia::attachmentFileSize(fixture.article, u"missing.mp3"_s), std::nullopt);
    }

    // A thumbnail is made once per video; its record is set even when no frame came out, and
    // a lost file makes it again.
    void videoThumbnailAlreadyDone()
    {
        if (!MediaFixture::hasEncoder())
            QSKIP("ffmpeg is not installed, so no video can be made for this test");
        MediaFixture fixture;
        QVERIFY(fixture.encode(u"clip.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                               u"testsrc=size=64x48:rate=5:duration=1"_s,
                                               u"-c:v"_s, u"mpeg4"_s}));
        fixture.article.videoFilename = u"clip.mp4"_s;
        const QString key = u"0F2D5C7E-1A2B-4C3D-8E9F-A0B1C2D3E4F5-video-thumbnail-clip.mp4"_s;
        StdoutCapture capture;
        // The key comes back for the caller to record; the nullopt further down means that nothing
        // was done and nothing is to be recorded.
        QCOMPARE(ArticleMedia::saveVideoThumbnail(fixture.article, {}), std::optional<QString>(key));
        QCOMPARE(QImage(fixture.path(u"_videoThumbnail.png"_s)).size(), QSize(64, 48));

        // The map is filled by hand in place of a stored record; its date comes back in the
        // progress line.
        const OperationDates ops = {{key, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())}};
        QCOMPARE(ArticleMedia::saveVideoThumbnail(fixture.article, ops), std::nullopt);
        QVERIFY(capture.hasDebugLine(u"Video thumbnail operation for "_s + key
                                     + u" is already done at 2026-01-02 03:04:05 +0000"_s));

        // The key is still in the map, so it is the missing file that causes the second run.
        QFile::remove(fixture.path(u"_videoThumbnail.png"_s));
        QCOMPARE(ArticleMedia::saveVideoThumbnail(fixture.article, ops), std::optional<QString>(key));
        QVERIFY(fixture.exists(u"_videoThumbnail.png"_s));

        fixture.writeText(u"broken.mp4"_s, "not a video");
        fixture.article.videoFilename = u"broken.mp4"_s;
        // Removes the thumbnail of clip.mp4, which the last check would otherwise take for one
        // made from the broken file.
        QFile::remove(fixture.path(u"_videoThumbnail.png"_s));
        // A key is returned though no frame could be read, so the caller records the attempt like
        // a success.
        QVERIFY(ArticleMedia::saveVideoThumbnail(fixture.article, {}));
        QVERIFY(!fixture.exists(u"_videoThumbnail.png"_s));
    }
};

// Starts a GUI application, not just a core one, because writePdf() draws text and that needs Qt's
// fonts.
QTEST_MAIN(tst_ArticleMedia)
#include "tst_articlemedia.moc"
