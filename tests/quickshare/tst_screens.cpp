// Pictures of the composer in each state of its attachment region, the tag popover, and the
// generated site avatars at 16 pixels and up against the gradient table. With
// VORLET_SCREENSHOT_DIR set they are written there (tests/quickshare/screenshots.sh runs this
// under Xvfb, light and dark, in both editions); without it the test only checks that each
// state renders.

#include "quicksharefixture.h"

#include <model/myvorletmodel.h>
#include <model/myvorletavatar.h>
#include <rendermedia/stdoutcapture.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/siteavatarimage.h>
#include <writer/quickshare/vorletquickshareattachmentview.h>
#include <writer/quickshare/vorletquicksharetagbutton.h>
#include <writer/quickshare/vorletquicksharetageditor.h>
#include <writer/quickshare/vorletquickshareview.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;

// Each composer slot builds a fixture, brings the model into one state, lets the window settle and
// passes a shot to save. The slots share nothing but the node and the two settings read in
// initTestCase, so they can run alone or in any order.
class TestQuickShareScreens final : public QObject
{
    Q_OBJECT

private:
    // One for all slots; each fixture is built on it. When it is not ready, initTestCase fails and
    // no slot runs.
    NodeCids m_node;
    // Empty when the variable is not set, which save takes as the sign to write nothing.
    QString m_folder;
    // Used here only as the ending of the file names, so that a light and a dark run can write to
    // the same folder without replacing each other's pictures.
    QString m_scheme;

    // The window as the screen shows it (a video is drawn by a window of its own, which a
    // widget grab would leave out); the widget's own grab where there is no real screen.
    static QImage shot(QWidget *widget)
    {
        // This reads the pixels of the screen itself, so the window must already be shown and
        // painted; the slots wait a little before each shot for that reason.
        if (QGuiApplication::platformName() == u"xcb"_s && widget->screen())
            return widget->screen()->grabWindow(widget->winId()).toImage();
        return widget->grab().toImage();
    }
    // The null check runs with or without a folder, which is what makes the slots a test when no
    // pictures are wanted. With the light scheme, "composer-strip" becomes
    // composer-strip-light.png. A failed check ends only this method, though it marks the running
    // slot as failed.
    void save(const QImage &image, const QString &name)
    {
        QVERIFY(!image.isNull());
        if (!m_folder.isEmpty())
            QVERIFY(image.save(m_folder + u'/' + name + u'-' + m_scheme + u".png"_s));
    }
    // Three seconds of ffmpeg's generated test pattern, 75 frames at 25 a second, so no media file
    // has to be kept with the tests. The result is empty when ffmpeg cannot be started, takes
    // longer than a minute or ends with an error, and the caller skips on that.
    static QString video(const SourceFiles &files)
    {
        const QString path = files.path(u"harbour.mp4"_s);
        QProcess ffmpeg;
        // The -y lets ffmpeg overwrite without asking; a question would leave it waiting for an
        // answer that nobody gives. The pixel format is the one players most widely accept.
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"testsrc2=size=640x360:rate=25"_s, u"-t"_s, u"3"_s, u"-pix_fmt"_s, u"yuv420p"_s, path});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0 ? path : QString();
    }
    // A picture with a little structure, so a fitted tile shows its shape.
    static QString picture(const SourceFiles &files, const QString &name, QSize size, QColor top, QColor bottom)
    {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(QColor(255, 255, 255, 150));
        painter.setPen(Qt::NoPen);
        // Placed in proportion to the picture, in whole numbers: at 1200 by 800 the disc is
        // centred on (800, 266) with a radius of 133, and the dark band below starts at 600 and is
        // 200 high.
        painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 6, size.height() / 6);
        painter.setBrush(QColor(20, 40, 30, 160));
        painter.drawRect(0, size.height() * 3 / 4, size.width(), size.height() / 4);
        painter.end();
        const QString path = files.path(name);
        // No format is given, so the name's suffix picks it: a.jpg becomes a JPEG and c.png a PNG.
        image.save(path);
        return path;
    }
    static QString animated(const SourceFiles &files)
    {
        const QString path = files.path(u"wave.gif"_s);
        QProcess ffmpeg;
        // Six tenths of a second at five frames a second make three frames, enough for the GIF to
        // count as animated.
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"testsrc=size=320x200:rate=5"_s, u"-t"_s, u"0.6"_s, path});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0 ? path : QString();
    }

    // The composer in the running edition's form, as the application makes it (the edition's
    // takes drops and pastes, and badges a GIF).
    std::unique_ptr<VorletQuickShareView> composer(QuickShareFixture &fixture, const QList<QUrl> &files,
                                                   bool edition = Store::VorletStore::isTindrelEdition())
    {
        // A refusal is only logged and the composer is made all the same, so that a picture can
        // still be taken of the state it ends up in.
        if (!fixture.model->prepareFiles(files))
            qWarning("the composer could not be prepared");
        // The first site is chosen after the files are prepared, so every picture shows the same
        // one in the menu. The fixture must have at least one site.
        fixture.model->setSelectedVorletID(fixture.sites().first()->id());
        return fixture.showComposer(edition);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString()));
        // Applied before any widget exists, so that each one is made with the scheme's colours.
        Views::AppPalette::apply(*qApp);
        m_folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        m_scheme = qEnvironmentVariable("VORLET_COLOR_SCHEME", u"light"_s);
    }

    void emptyComposer()
    {
        QuickShareFixture fixture(m_node, 3);
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, {});
        // Preparing a post gives it a title even without files, so it is cleared here to show the
        // field empty.
        fixture.model->setTitle(QString());
        // Layout and painting are done from the event loop; without this pause the shot could
        // catch the window before them.
        QTest::qWait(100);
        save(shot(view.get()), u"composer-empty"_s);
    }

    void onePicture()
    {
        QuickShareFixture fixture(m_node, 2);
        const QString file = picture(fixture.files, u"Morning over the ridge.jpg"_s, QSize(1200, 800),
                                     QColor(250, 170, 110), QColor(120, 90, 160));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, {QUrl::fromLocalFile(file)});
        // Set on the model after the view is made: the shot then also depends on the view
        // following its model.
        fixture.model->setContent(u"First light on the ridge. The fog sat in the valley until nine."_s);
        fixture.model->setTags({{u"walks"_s, u"Walks"_s}, {u"mornings"_s, u"Mornings"_s}});
        QTest::qWait(100);
        save(shot(view.get()), u"composer-one-picture"_s);
    }

    void strip()
    {
        QuickShareFixture fixture(m_node);
        QList<QUrl> files;
        // The shapes differ on purpose: three to two, two to three, eight to five for the GIF and
        // a square, so that the strip shows how each is fitted to a tile.
        files.append(QUrl::fromLocalFile(picture(fixture.files, u"a.jpg"_s, QSize(900, 600), QColor(90, 160, 220), QColor(30, 60, 110))));
        files.append(QUrl::fromLocalFile(picture(fixture.files, u"b.jpg"_s, QSize(600, 900), QColor(140, 200, 120), QColor(40, 90, 50))));
        const QString gif = animated(fixture.files);
        // Without ffmpeg the GIF is left out, and the three pictures that remain are still enough
        // for the Strip state.
        if (!gif.isEmpty())
            files.append(QUrl::fromLocalFile(gif));
        files.append(QUrl::fromLocalFile(picture(fixture.files, u"c.png"_s, QSize(800, 800), QColor(230, 120, 140), QColor(90, 40, 70))));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, files);
        fixture.model->setContent(u"Three days along the coast."_s);
        QTest::qWait(100);
        QCOMPARE(view->attachments()->state(), VorletQuickShareAttachmentView::State::Strip);
        save(shot(view.get()), u"composer-strip"_s);
    }

    // A sound and a document show as their icons and names; a text file named as a picture is
    // named under the region as not added.
    void filesAndLeftOut()
    {
        QuickShareFixture fixture(m_node);
        QList<QUrl> files;
        files.append(QUrl::fromLocalFile(picture(fixture.files, u"a.jpg"_s, QSize(900, 600), QColor(90, 160, 220), QColor(30, 60, 110))));
        files.append(QUrl::fromLocalFile(fixture.files.bytes(u"Harbour recording.mp3"_s)));
        files.append(QUrl::fromLocalFile(fixture.files.bytes(u"notes.txt"_s, "a list\n")));
        files.append(QUrl::fromLocalFile(fixture.files.bytes(u"fake.jpg"_s, "just some words\n")));
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, files);
        QTest::qWait(100);
        save(shot(view.get()), u"composer-files"_s);
    }

    void playingVideo()
    {
        QuickShareFixture fixture(m_node);
        const QString file = video(fixture.files);
        if (file.isEmpty())
            QSKIP("ffmpeg makes the video; it is not installed");
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, {QUrl::fromLocalFile(file)});
        QCOMPARE(view->attachments()->state(), VorletQuickShareAttachmentView::State::Video);
        // An error ends the wait as well as playing does, so a machine whose media stack cannot
        // play the clip still gets its picture instead of a failure.
        QTRY_VERIFY_WITH_TIMEOUT(view->attachments()->player()->playbackState() == QMediaPlayer::PlayingState
                                     || view->attachments()->player()->error() != QMediaPlayer::NoError,
                                 10000);
        // Gives the player time to put a frame on the screen. The clip lasts three seconds, so the
        // shot falls well inside it.
        QTest::qWait(1200);
        save(shot(view.get()), u"composer-video"_s);
    }

    void tagPopover()
    {
        QuickShareFixture fixture(m_node);
        // The two older articles supply the tags already in use: three different ones, with
        // "walks" on both, so the popover has unequal counts to show.
        MyArticleModel *old = fixture.site.addArticle(u"Old"_s, 2);
        old->update([](MyArticleFields &f) {
            f.tags = StringMap{{u"walks"_s, u"Walks"_s}, {u"birds"_s, u"Birds"_s}, {u"coast"_s, u"Coast"_s}};
        });
        MyArticleModel *older = fixture.site.addArticle(u"Older"_s, 1);
        older->update([](MyArticleFields &f) { f.tags = StringMap{{u"walks"_s, u"Walks"_s}}; });
        std::unique_ptr<VorletQuickShareView> view = composer(fixture, {});
        // The tags in use are gathered after the composer is made, so the test waits for all three
        // before it opens the popover.
        QTRY_COMPARE(fixture.model->availableTags().size(), 3);
        // One tag that older articles carry and one that is new to the site.
        fixture.model->setTags({{u"walks"_s, u"Walks"_s}, {u"fog"_s, u"Fog"_s}});
        QTest::mouseClick(view->tagButton(), Qt::LeftButton);
        VorletQuickShareTagEditor *editor = view->tagButton()->editor();
        QVERIFY(editor);
        // Typed without Return, so that the text stays in the entry for the picture and does not
        // become a tag.
        QTest::keyClicks(editor->entry(), u"Hil"_s);
        QTest::qWait(100);
        save(shot(editor), u"tag-popover"_s);
        editor->close();
    }

    // Each palette entry at 16, 24, 32 and 64 pixels, beside its two colours.
    void avatars()
    {
        const QList<int> sides{16, 24, 32, 64};
        const QStringList names{u"Field Notes"_s, u"blog"_s, u"Kitchen Table Recipes"_s, u"Ana Lee"_s,
                                u"photos"_s, u"Harbour Log"_s, u"Zine"_s};
        const int rowHeight = 72;
        // The width adds up to 466: the avatars start at 100, each is followed by a gap of 16, and
        // the name begins at 300 with 150 to itself and 16 left at the edge. Seven rows of 72 and
        // a margin of 8 above and below make 520.
        QImage sheet(40 + 60 + 16 + 24 + 32 + 64 + 5 * 16 + 150, 7 * rowHeight + 16, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(1);
        sheet.fill(Views::AppPalette::palette(Views::AppPalette::scheme()).color(QPalette::Window));
        // Declared after the sheet, so it is destroyed first, even when a check inside the loop
        // leaves the slot early.
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Views::AppPalette::palette(Views::AppPalette::scheme()).color(QPalette::WindowText));
        for (int entry = 0; entry < 7; ++entry) {
            // The entry's number is written as two hexadecimal digits at the end of the id, 00 to
            // 06, so each row differs from the next in its last byte, the one that picks the
            // gradient.
            const QUuid id = QUuid::fromString(u"1E2D3C4B-5A69-4788-9A0B-C1D2E3F4A5%1"_s.arg(entry, 2, 16, QLatin1Char('0')));
            MyVorletModel site(newMyVorletRecord(id, names[entry], QString(), u"k51"_s, SiteFixture::date(1),
                                                 SiteFixture::date(1), std::nullopt, u"Plain"_s));
            const int y = 8 + entry * rowHeight;
            painter.drawText(QRect(8, y, 30, 64), Qt::AlignVCenter, QString::number(entry + 1));
            const QPair<QColor, QColor> colors = Publish::avatarGradient(id);
            // The swatches are stacked like the gradient, start colour above end colour, and
            // together fill 48 of the row's 64 pixels with 8 free on either side.
            painter.fillRect(QRect(40, y + 8, 24, 24), colors.first);
            painter.fillRect(QRect(40, y + 32, 24, 24), colors.second);
            int x = 40 + 60;
            for (const int side : sides) {
                const std::optional<QImage> avatar = Views::SiteAvatarImage::make(site, side, 2.0);
                QVERIFY(avatar);
                // The target rectangle fits the whole image into the side it was asked for,
                // whatever its own pixel size. Smaller discs are centred in the row: one of 16
                // starts 24 pixels down.
                painter.drawImage(QRect(x, y + (64 - side) / 2, side, side), *avatar);
                x += side + 16;
            }
            painter.drawText(QRect(x, y, 150, 64), Qt::AlignVCenter, names[entry]);
        }
        // Painting has to be finished before the sheet is read and saved.
        painter.end();
        save(sheet, u"avatars"_s);
    }
};

QTEST_MAIN(TestQuickShareScreens)
#include "tst_screens.moc"
