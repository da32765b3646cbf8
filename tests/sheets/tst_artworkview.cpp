// The avatar tile: which drops it takes, a dropped picture becoming the site's avatar, a file
// that is no picture leaving it as it was and printing the debug line.

#include "publish/debuglinecapture.h"
#include "sheetfixture.h"

#include <views/sheets/artworkview.h>
#include <views/widgets/openpanel.h>

#include <model/myvorletavatar.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Views;

// Tests ArtworkView in three ways: its static check of dragged URLs through a data table, a click
// whose open panel is answered by a lambda, and drag events sent straight to a tile made for a
// site. The last one alone needs a library on disk, which SheetSite writes and a real store loads.
// Where a debug line is expected, a DebugLineCapture is made just before the click or drop that
// should print it.
class TestArtworkView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SheetFixture::startTestCase(); }

    void dropsTaken_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("taken");
        const QUrl png = QUrl::fromLocalFile(u"/tmp/a.png"_s);
        QTest::newRow("png") << QList<QUrl>{png} << u"/tmp/a.png"_s;
        QTest::newRow("webp") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.webp"_s)} << u"/tmp/a.webp"_s;
        // An empty `taken` means the drop is refused. The ending is compared with its case, so
        // "/tmp/a.PNG" is refused where "/tmp/a.png" is taken.
        QTest::newRow("upper-case-ending") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.PNG"_s)} << QString();
        QTest::newRow("gif") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.gif"_s)} << QString();
        // The first URL alone decides: with a.txt in front, the PNG behind it is not searched for.
        QTest::newRow("first-only") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.txt"_s), png} << QString();
        QTest::newRow("remote") << QList<QUrl>{QUrl(u"https://example.com/a.png"_s)} << QString();
    }

    void dropsTaken()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, taken);
        QMimeData data;
        data.setUrls(urls);
        // Nothing here writes the files under /tmp, so the answer has to come from the URL and not
        // from the file's content.
        QCOMPARE(ArtworkView::droppedImage(&data), taken);
    }

    // The open panel offers PNG, JPEG, TIFF and WebP pictures only.
    void panelOffersPicturesOnly()
    {
        ArtworkView tile(QUuid::createUuid(), 80, 40, {}, {});
        OpenPanelRequest asked;
        // Stands for a panel closed without a choice: it keeps the request for the checks below
        // and returns no files.
        OpenPanel::setResponder([&asked](const OpenPanelRequest &request) {
            asked = request;
            return QStringList();
        });
        DebugLineCapture lines;
        QTest::mouseClick(&tile, Qt::LeftButton);
        // The responder writes to the local `asked`, so it must be gone before this function
        // returns. Removing it ahead of the checks covers a failed one too, which returns early.
        OpenPanel::setResponder({});
        QCOMPARE(asked.message, u"Choose Artwork"_s);
        QCOMPARE(asked.nameFilters, QStringList{u"Images (*.png *.jpg *.jpeg *.tiff *.tif *.webp)"_s});
        QVERIFY(!asked.multiple && !asked.folders);
        QVERIFY(lines.hasPrefix(u"failed to choose image file."_s));
    }

    void uploadAndDelete()
    {
        SheetFixture::SheetSite fixture;
        QVERIFY(fixture.site);
        QVERIFY(QDir().mkpath(fixture.site->publicBasePath()));
        std::unique_ptr<ArtworkView> tile(ArtworkView::forSite(*fixture.site, nullptr));
        tile->show();
        QVERIFY(QTest::qWaitForWindowExposed(tile.get()));
        QTemporaryDir files;
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString png = files.filePath(u"me.png"_s);
        QVERIFY(picture.save(png));
        // Named .png on purpose: the name passes the check of the ending, so only the content can
        // make the upload fail.
        const QString text = files.filePath(u"note.png"_s);
        QFile note(text);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not a picture");
        // Closed before the drop, so that the text is in the file and not still in QFile's buffer.
        note.close();

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(png)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile.get(), &drop);
        // sendEvent() returns after the tile has handled the drop, so the avatar is checked
        // without waiting.
        QVERIFY(!fixture.site->avatar().isNull());
        QVERIFY(Publish::hasAvatar(*fixture.site));

        DebugLineCapture lines;
        data.setUrls({QUrl::fromLocalFile(text)});
        QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile.get(), &again);
        QDropEvent bad(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile.get(), &bad);
        QVERIFY(lines.hasPrefix(u"failed to upload vorlet avatar: "_s));
        QVERIFY(!fixture.site->avatar().isNull()); // the old one stays
    }
};

QTEST_MAIN(TestArtworkView)
#include "tst_artworkview.moc"
