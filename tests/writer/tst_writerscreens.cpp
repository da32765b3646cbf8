/*
 * Paints a few landscapes, builds a finished post draft around them, opens its writer and saves
 * grabs of the window and of its tag and date popovers as PNG files. The draft is completed and
 * saved before the window opens, and each grab follows a wait that lets the event loop draw. File
 * names end in the colour scheme, so a light and a dark run can share a folder. No picture is
 * compared with an expected one; the checks tell only whether the steps and the saves succeeded.
 */
#include "writerwindowfixture.h"

#include <model/attachment.h>
#include <views/widgets/apppalette.h>
#include <views/safewebview.h>
#include <views/runscript.h>
#include <writer/writeraudioview.h>
#include <writer/writerdatepopover.h>
#include <writer/writertagpopover.h>
#include <writer/writertitleview.h>
#include <writer/writerwebview.h>

#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;

// A landscape: sky, sun and hills in the given colours.
static QString paintPicture(const QString &path, QSize size, QColor sky, QColor hills)
{
    // A new QImage holds undefined pixels; the gradient fill below covers the whole rectangle
    // before anything else is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, sky.lighter(140));
    gradient.setColorAt(1, sky);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 170));
    painter.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.1, size.height() * 0.1);
    painter.setBrush(hills);
    // The hills are ellipses larger than the visible part, and the image edge clips them. At
    // 1200x800 this one spans x -240 to 840 and y 480 to 1120, so just its upper curve shows.
    painter.drawEllipse(QRectF(-size.width() * 0.2, size.height() * 0.6, size.width() * 0.9, size.height() * 0.8));
    painter.setBrush(hills.darker(130));
    painter.drawEllipse(QRectF(size.width() * 0.35, size.height() * 0.68, size.width() * 0.9, size.height() * 0.8));
    // Ends painting before the image is written to disk.
    painter.end();
    image.save(path);
    return path;
}

class TestWriterScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Views::AppPalette::apply(*qApp);
    }

    // With VORLET_SCREENSHOT_DIR set (tests/writer/screenshots.sh), photographs the writer of a
    // post with a hero image, two pictures, audio and tags, and its two popovers.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("no screenshot folder given");
        const QString scheme = Views::AppPalette::isDark() ? u"dark"_s : u"light"_s;
        WriterWindowFixture fixture(nullptr, QString());
        MyArticleModel *older = fixture.site.addArticle(u"Spring Notes"_s, 1);
        fixture.site.setTags(older, {u"hiking"_s, u"Alps"_s, u"photography"_s});
        // The post's draft made ready before its writer opens, as a draft saved earlier is.
        Result<DraftModel *> made = DraftModel::createFromArticle(*fixture.article);
        QVERIFY(made);
        DraftModel &draft = **made;
        // The article becomes the draft's QObject parent, so the draft is deleted with it.
        draft.setParent(fixture.article);
        fixture.article->setDraft(&draft);
        const QStringList pictures{
            paintPicture(fixture.sources.path(u"ridge.jpg"_s), QSize(1200, 800), QColor(70, 130, 200), QColor(60, 120, 70)),
            paintPicture(fixture.sources.path(u"lake.jpg"_s), QSize(900, 600), QColor(230, 140, 90), QColor(90, 80, 120)),
            paintPicture(fixture.sources.path(u"hut.jpg"_s), QSize(800, 800), QColor(120, 170, 210), QColor(150, 120, 80)),
        };
        QString content = u"We left the valley before sunrise and reached the ridge by nine.\n\n"_s;
        for (const QString &picture : pictures) {
            Attachment *added = *draft.addAttachment(picture, AttachmentType::Image);
            // The hero picture is attached but gets no markup in the text. That leaves the lake
            // and the hut, the two images the page is waited on for below.
            if (added->name() != u"ridge.jpg"_s)
                content += *added->markup() + u"\n\n"_s;
        }
        QVERIFY(draft.addAttachment(writeSilence(fixture.sources.path(u"wind-on-the-ridge.wav"_s), 42), AttachmentType::Audio));
        content += u"## What to bring\n\n- Water, at least two litres\n- A warm layer\n- [x] Map of the trail\n- [ ] "
                   u"Camera batteries\n\nThe hut keeper recorded the wind for us, it is attached above."_s;
        draft.setTitle(u"A Morning on the Ridge"_s);
        draft.setContent(content);
        draft.setTags({{u"hiking"_s, u"hiking"_s}, {u"alps"_s, u"Alps"_s}});
        draft.setHeroImage(u"ridge.jpg"_s);
        QVERIFY(draft.save());
        WriterWindow *window = fixture.open();
        QVERIFY(window);
        window->resize(1280, 800);
        QWebEnginePage *page = window->writerView()->webView()->webView()->page();
        // The page loads on its own time, so the script is asked again until it answers "2", for
        // up to 15 seconds.
        QVERIFY(QTest::qWaitFor([&] { return runScript(page, u"document.images.length"_s) == u"2"_s; }, 15000));
        // document.images counts elements whether or not their pictures have loaded, so the count
        // alone does not mean the page is drawn. This pause gives it time to paint.
        QTest::qWait(1500);
        QVERIFY(window->grab().save(folder + u"/writer-"_s + scheme + u".png"_s));

        WriterTitleView *title = window->writerView()->titleView();
        title->toggleTagPopover();
        QTest::qWait(300);
        QVERIFY(title->tagPopover()->grab().save(folder + u"/writer-tags-"_s + scheme + u".png"_s));
        // The tag popover is closed before the date popover opens, so the two are never up
        // together.
        title->tagPopover()->close();
        QTest::qWait(100);
        title->toggleDatePopover();
        QTest::qWait(300);
        QVERIFY(title->datePopover()->grab().save(folder + u"/writer-date-"_s + scheme + u".png"_s));
        title->datePopover()->close();
    }
};

QTEST_MAIN(TestWriterScreens)
#include "tst_writerscreens.moc"
