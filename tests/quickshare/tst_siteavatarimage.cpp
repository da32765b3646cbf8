/*
 * Checks the round site images pixel by pixel, without a window or a store. Each slot makes a site
 * model whose id ends in a chosen byte, asks make for an image and samples it: gradient, initials,
 * a picture of the site's own, and the case where no font can be had. The two helpers supply the
 * site and a colour comparison with some slack, and the table of gradients is the expected result,
 * indexed by entry.
 */
#include <sitebuild/sitefixture.h>

#include <views/widgets/siteavatarimage.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using Views::SiteAvatarImage::make;

// The palette of generated avatars: start (top) and end (bottom) colours.
static const QList<QPair<QColor, QColor>> gradients{
    {QColor(136, 211, 250), QColor(76, 159, 237)}, {QColor(250, 206, 118), QColor(245, 173, 103)},
    {QColor(216, 169, 240), QColor(202, 119, 233)}, {QColor(243, 144, 102), QColor(240, 99, 110)},
    {QColor(172, 219, 134), QColor(116, 199, 113)}, {QColor(138, 178, 251), QColor(100, 105, 250)},
    {QColor(127, 233, 215), QColor(93, 198, 184)},
};

// Only the last byte and the name vary; the rest of the record is fixed, so a difference between
// two images comes from those two. For example, 255 ends the id in ff.
static std::unique_ptr<MyVorletModel> siteWithLastByte(int lastByte, const QString &name)
{
    const QUuid id = QUuid::fromString(u"1E2D3C4B-5A69-4788-9A0B-C1D2E3F4A5%1"_s.arg(lastByte, 2, 16, QLatin1Char('0')));
    return std::make_unique<MyVorletModel>(newMyVorletRecord(id, name, QString(), u"k51"_s, SiteFixture::date(1),
                                                             SiteFixture::date(1), std::nullopt, u"Plain"_s));
}

// Compares channel by channel with a tolerance, since a sampled row lies slightly inside the
// gradient and has already moved away from its end colour.
static bool near(QColor a, QColor b, int slack = 12)
{
    return qAbs(a.red() - b.red()) <= slack && qAbs(a.green() - b.green()) <= slack && qAbs(a.blue() - b.blue()) <= slack;
}

class TestSiteAvatarImage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each row and turns a warning from the drawing code into a failure.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The last byte of the id picks the gradient; the top of the disc is its start colour, the
    // bottom its end colour, and the corners stay transparent.
    void gradientByLastByte_data()
    {
        QTest::addColumn<int>("lastByte");
        QTest::addColumn<int>("entry");
        // The table has seven entries and the byte wraps round it: 0 and 6 are its ends, 7 comes
        // back to 0, and 255 is 36 times 7 with 3 left over.
        QTest::newRow("0x00") << 0x00 << 0;
        QTest::newRow("0x06") << 0x06 << 6;
        QTest::newRow("0x07") << 0x07 << 0;
        QTest::newRow("0xff") << 0xff << 3;
    }
    void gradientByLastByte()
    {
        QFETCH(int, lastByte);
        QFETCH(int, entry);
        const std::unique_ptr<MyVorletModel> site = siteWithLastByte(lastByte, QString());
        const std::optional<QImage> image = make(*site, 64);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(64, 64));
        // One pixel in from the edge, as the outermost row of a smoothed disc is partly
        // transparent.
        QVERIFY(near(image->pixelColor(32, 1), gradients[entry].first));
        QVERIFY(near(image->pixelColor(32, 62), gradients[entry].second));
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
            QCOMPARE(image->pixelColor(corner).alpha(), 0);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("white");
        QTest::newRow("two-words") << u"field notes"_s << true;
        QTest::newRow("blank-name") << u"   "_s << false;
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(bool, white);
        const std::unique_ptr<MyVorletModel> site = siteWithLastByte(0, name);
        const std::optional<QImage> image = make(*site, 32);
        QVERIFY(image);
        bool anyWhite = false;
        // Searches the middle of the disc, where the letters stand. The wide slack accepts
        // smoothed strokes, yet the gradient cannot pass for white: its start colour has a red of
        // 136, which is 119 short.
        for (int y = 8; y < 24; ++y)
            for (int x = 4; x < 28; ++x)
                anyWhite = anyWhite || near(image->pixelColor(x, y), Qt::white, 40);
        QCOMPARE(anyWhite, white);
    }

    void avatarDisc()
    {
        const std::unique_ptr<MyVorletModel> site = siteWithLastByte(1, u"Pictured"_s);
        QImage avatar(100, 100, QImage::Format_RGB32);
        avatar.fill(Qt::red);
        site->setAvatar(avatar);
        // The avatar comes without the initials font too.
        const std::optional<QImage> image = make(*site, 16, 1.0, [] { return std::nullopt; });
        QVERIFY(image);
        QVERIFY(near(image->pixelColor(8, 8), Qt::red));
        QCOMPARE(image->pixelColor(0, 0).alpha(), 0);
    }

    void missingFontGivesNothing()
    {
        const std::unique_ptr<MyVorletModel> site = siteWithLastByte(1, u"No Font"_s);
        // Initials are needed here, and with no font for them the result is empty instead of a
        // disc without letters.
        QVERIFY(!make(*site, 16, 1.0, [] { return std::nullopt; }));
        QVERIFY(Views::SiteAvatarImage::initialsFont()); // Comfortaa is installed here
    }
};

QTEST_MAIN(TestSiteAvatarImage)
#include "tst_siteavatarimage.moc"
