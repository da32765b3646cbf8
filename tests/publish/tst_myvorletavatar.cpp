/*
 * Checks what setting, replacing by a raw image and removing a site's avatar leave on disk, and
 * how initials, gradients and hex colours are computed. makeSite prepares a site with its private
 * and public folders, picture writes a source file, and the tests compare sizes and raw bytes of
 * the avatar and favicon in both folders. The tests that store an avatar create a LibrarySandbox
 * before the site, because makeSite makes folders as soon as it runs.
 */
#include "librarysandbox.h"

#include <model/myvorletavatar.h>

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Publish;

// Both folders are made here because the avatar functions write one copy of each file into each of
// them. The record itself is not saved, so the site exists only as a model plus two folders.
static std::unique_ptr<MyVorletModel> makeSite(bool round = false)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    MyVorletRecord record = newMyVorletRecord(QUuid::createUuid(), u"Field Notes"_s, {}, u"k51x"_s, now, now,
                                              std::nullopt, u"plain"_s);
    // Has to be set before the model is built, since the record is handed to its constructor.
    record.saveRoundAvatar = round;
    auto site = std::make_unique<MyVorletModel>(record);
    QDir().mkpath(site->basePath());
    QDir().mkpath(site->publicBasePath());
    return site;
}

// The suffix of the name selects the format QImage writes, so "a.jpg" gives a real JPEG and
// "a.PNG" a real PNG. The fill is opaque, so any transparency found later was added by the avatar
// code.
static QString picture(const QTemporaryDir &dir, const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// A missing or undecodable file gives 0x0 here, which fails the size comparison.
static QSize storedSize(const QString &path)
{
    return QImage(path).size();
}

// An unreadable file yields an empty array, so two missing files would compare equal. Check the
// size of one of them first, as chosenPicture does.
static QByteArray bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TestMyVorletAvatar final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Repeated before each test function because QTest forgets the pattern when a function ends.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void chosenPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("round");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<bool>("copiedAsIs");
        QTest::newRow("large-jpeg-resized") << u"a.jpg"_s << QSize(600, 400) << false << QSize(144, 144) << false;
        QTest::newRow("fitting-png-kept") << u"a.png"_s << QSize(200, 200) << false << QSize(200, 200) << true;
        // Same pixels as the row above, but the upper-case suffix rules out the plain copy, so the
        // picture is scaled to 144.
        QTest::newRow("fitting-png-upper-case-resized") << u"a.PNG"_s << QSize(200, 200) << false << QSize(144, 144) << false;
        QTest::newRow("large-png-resized") << u"a.png"_s << QSize(300, 300) << false << QSize(144, 144) << false;
        // The side is the smaller of 144 and the shorter edge: min(144, 60) = 60, cropped to a
        // square.
        QTest::newRow("small-png-not-enlarged") << u"a.png"_s << QSize(100, 60) << false << QSize(60, 60) << false;
        // Would be copied unchanged if the site were not round; the cut corners force a new file.
        QTest::newRow("fitting-png-round-is-cropped") << u"a.png"_s << QSize(200, 200) << true << QSize(144, 144) << false;
    }

    void chosenPicture()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, round);
        QFETCH(QSize, stored);
        QFETCH(bool, copiedAsIs);
        LibrarySandbox library;
        QTemporaryDir dir;
        auto site = makeSite(round);
        const QString file = picture(dir, name, size.width(), size.height());
        QVERIFY(updateAvatar(*site, file).has_value());
        QCOMPARE(storedSize(site->avatarPath()), stored);
        QCOMPARE(bytes(site->publicAvatarPath()), bytes(site->avatarPath()));
        // Checked in both directions: rows with false demand that the stored bytes differ from the
        // source.
        QCOMPARE(bytes(site->avatarPath()) == bytes(file), copiedAsIs);
        // Shorter edge capped at 32: 100x60 gives min(32, 60) = 32.
        const QSize favicon(qMin(32, qMin(size.width(), size.height())), qMin(32, qMin(size.width(), size.height())));
        QCOMPARE(storedSize(site->basePath() + u"/favicon.ico"_s), favicon);
        QCOMPARE(bytes(site->publicBasePath() + u"/favicon.ico"_s), bytes(site->basePath() + u"/favicon.ico"_s));
        QVERIFY(hasAvatar(*site));
        QVERIFY(!site->avatar().isNull());
        if (round) // the corner is transparent in the stored file, as on the published site
            QCOMPARE(QImage(site->avatarPath()).pixelColor(0, 0).alpha(), 0);
    }

    void imageSetAndRemoved()
    {
        LibrarySandbox library;
        auto site = makeSite();
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(updateAvatarFromImage(*site, image).has_value());
        QCOMPARE(storedSize(site->publicAvatarPath()), QSize(144, 144));
        QCOMPARE(storedSize(site->publicBasePath() + u"/favicon.ico"_s), QSize(32, 32));
        QCOMPARE(site->avatar().size(), QSize(144, 144));

        QVERIFY(removeAvatar(*site).has_value());
        // Removal has to take the favicons along with the avatar, in the private and the public
        // folder alike.
        for (const QString &path : QStringList{site->avatarPath(), site->publicAvatarPath(),
                                               site->basePath() + u"/favicon.ico"_s,
                                               site->publicBasePath() + u"/favicon.ico"_s})
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        QVERIFY(site->avatar().isNull());
        QVERIFY(!hasAvatar(*site));
    }

    void notAPictureChangesNothing()
    {
        LibrarySandbox library;
        QTemporaryDir dir;
        auto site = makeSite();
        QFile text(dir.filePath(u"notes.png"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image");
        // Closing flushes the text, so updateAvatar reads the full content and not an empty file.
        text.close();
        const Result<> result = updateAvatar(*site, text.fileName());
        QVERIFY(!result);
        QCOMPARE(result.error().kind, VorletError::AvatarError);
        QVERIFY(!QFile::exists(site->avatarPath()));
        QVERIFY(!updateAvatarFromImage(*site, QImage()).has_value());
    }

    void initialsOnTheSiteGradient()
    {
        auto site = makeSite();
        // The id's value of 9 is beyond the last gradient, so the choice has to wrap round: 9 % 7
        // = 2.
        QByteArray id = QByteArray(15, '\0') + char(9);
        const QUuid siteId = QUuid::fromRfc4122(id);
        QCOMPARE(avatarGradient(siteId), qMakePair(QColor(216, 169, 240), QColor(202, 119, 233))); // 9 % 7
        const QImage initials = initialsAvatar(*site, 64);
        // The site id is random, so only the shape is checked, not the colours. In a 64-pixel
        // circle of radius 32, the corner lies about 45 from the centre and stays clear, while
        // (32, 4) lies 28 away and is painted.
        QCOMPARE(initials.size(), QSize(64, 64));
        QCOMPARE(initials.pixelColor(0, 0).alpha(), 0);
        QVERIFY(initials.pixelColor(32, 4).alpha() > 0);
    }

    void hexColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("back");
        QTest::newRow("with-hash") << u"#F056C1"_s << QColor(240, 86, 193) << u"#F056C1"_s;
        QTest::newRow("without-hash-lower") << u"f056c1"_s << QColor(240, 86, 193) << u"#F056C1"_s;
        // Read as the number 0x000FFF, not as CSS shorthand: red 0x00, green 0x0F = 15, blue 0xFF
        // = 255.
        QTest::newRow("shorthand-not-expanded") << u"FFF"_s << QColor(0, 15, 255) << u"#000FFF"_s;
        QTest::newRow("nothing-readable") << u"zz"_s << QColor(0, 0, 0) << u"#000000"_s;
    }

    void hexColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(QString, back);
        QCOMPARE(colorFromHex(text), color);
        QCOMPARE(hexString(colorFromHex(text)), back);
        // The component passes through a float, so the conversion back must round; cutting off a
        // value just below 240 would give 239, which is EF.
        QCOMPARE(hexString(QColor::fromRgbF(240 / 255.0f, 0.0f, 0.0f)), u"#F00000"_s); // no drift to EF
    }
};

QTEST_MAIN(TestMyVorletAvatar)
#include "tst_myvorletavatar.moc"
