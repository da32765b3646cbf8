// Site avatars as the views draw them: the circle, its outline, shadow and padding at every size
// the views use, the picture fitted, the gradient an id picks; own and followed sites loaded by
// the real store into the sidebar row, the label row, the import picker and the followed site's
// avatar view; and text fields without focus rings. With VORLET_SCREENSHOT_DIR set it writes
// "Avatars-<scheme>.png" (tests/views/screenshots.sh runs it in both schemes).

#include "store/librarystoreservices.h"
#include "following/followingsandbox.h"
#include "store/storefixture.h"

#include <following/storehookup.h>
#include <model/myvorletavatar.h>
#include <views/appsidebaritemview.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/appstyle.h>
#include <views/widgets/avatarview.h>
#include <views/widgets/followingvorletavatarview.h>
#include <views/sheets/importarticlessitepicker.h>
#include <views/widgets/myvorletlabelview.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Views;
using namespace StoreFixture;

Q_DECLARE_METATYPE(Vorlet::Views::AvatarLook)

static QUuid idEndingIn(uchar last)
{
    QByteArray bytes = QUuid::createUuid().toRfc4122();
    bytes[15] = char(last);
    return QUuid::fromRfc4122(bytes);
}

// A picture whose left half is red and right half blue, `size` pixels.
static QImage halves(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    return image;
}

static bool near(QColor seen, QColor wanted, int tolerance = 14)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
           && std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

static QColor at(const QImage &image, QPointF point)
{
    return image.pixelColor(int(point.x()), int(point.y()));
}

// Writes <name>-<scheme>.png into VORLET_SCREENSHOT_DIR, when that is set.
static bool saveScreenshot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return image.save(folder + u'/' + name + (AppPalette::isDark() ? u"-dark.png"_s : u"-light.png"_s));
}

static void writeAvatar(const QString &path, const QImage &picture)
{
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(picture.save(path, "PNG"));
}

class TestAvatarView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        AppPalette::apply(*qApp);
    }

    // The circle of `side`, outlined, with its shadow below and nothing in the corners; the
    // view is as large as its padding (or, for the label, its shadow) makes it.
    void looks_data()
    {
        QTest::addColumn<AvatarLook>("look");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("circle");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("sidebar-24") << AvatarLook::avatar(24) << QSize(28, 28) << QRectF(2, 2, 24, 24) << 1.0;
        QTest::newRow("sidebar-24-hidpi") << AvatarLook::avatar(24) << QSize(28, 28) << QRectF(2, 2, 24, 24) << 2.0;
        QTest::newRow("picker-36") << AvatarLook::avatar(36) << QSize(40, 40) << QRectF(2, 2, 36, 36) << 1.0;
        QTest::newRow("label-24") << AvatarLook::label() << QSize(28, 28) << QRectF(2, 0, 24, 24) << 1.0;
    }
    void looks()
    {
        QFETCH(AvatarLook, look);
        QFETCH(QSize, size);
        QFETCH(QRectF, circle);
        QFETCH(qreal, ratio);
        QCOMPARE(look.size(), size);
        QCOMPARE(look.circle(), circle);
        AvatarView view(look);
        QCOMPARE(view.size(), size);
        QCOMPARE(view.focusPolicy(), Qt::NoFocus);

        const QImage image = AvatarView::render(look, {QImage(), u"AB"_s, idEndingIn(0)}, ratio);
        QCOMPARE(image.size(), size * ratio);
        const auto pixel = [&](qreal x, qreal y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        QCOMPARE(pixel(0, 0).alpha(), 0); // outside the circle: nothing
        QCOMPARE(pixel(circle.left() + 2, circle.center().y()).alpha(), 255);
        // Below the circle the shadow: black, a tenth as strong.
        const QColor shadow = pixel(circle.center().x(), circle.bottom() + 1);
        QVERIFY2(shadow.alpha() > 3 && shadow.alpha() <= 26, qPrintable(QString::number(shadow.alpha())));
        QVERIFY(shadow.red() < 40 && shadow.green() < 40 && shadow.blue() < 40);
        // The padding above stays clear: the shadow falls as far as it spreads.
        if (look.padding > 0)
            QVERIFY(pixel(circle.center().x(), circle.top() - 1).alpha() < 30);
    }

    // The letter tile's gradient: the id's last byte modulo the seven entries of the palette.
    void gradientByLastByte_data()
    {
        QTest::addColumn<uchar>("last");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::newRow("0x07-index-0") << uchar(0x07) << QColor(0x88D3FA) << QColor(0x4C9FED);
        QTest::newRow("0x0E-index-0") << uchar(0x0E) << QColor(0x88D3FA) << QColor(0x4C9FED);
        QTest::newRow("0xFF-index-3") << uchar(0xFF) << QColor(0xF39066) << QColor(0xF0636E);
        QTest::newRow("0x0D-index-6") << uchar(0x0D) << QColor(0x7FE9D7) << QColor(0x5DC6B8);
    }
    void gradientByLastByte()
    {
        QFETCH(uchar, last);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        const AvatarLook look = AvatarLook::avatar(96);
        const QRectF circle = look.circle();
        const QImage image = AvatarView::render(look, {QImage(), QString(), idEndingIn(last)});
        QVERIFY(near(at(image, {circle.center().x(), circle.top() + 3}), top));
        QVERIFY(near(at(image, {circle.center().x(), circle.bottom() - 3}), bottom));
    }

    // A picture keeps its shape: a wide one shows whole across the circle, with the circle's top
    // and bottom left empty, instead of being cropped or stretched to fill it.
    void pictureIsFittedInTheCircle()
    {
        const AvatarLook look = AvatarLook::avatar(48);
        const QRectF circle = look.circle();
        const QImage image = AvatarView::render(look, {halves(QSize(200, 100)), u"AB"_s, idEndingIn(1)});
        QVERIFY(near(at(image, {circle.left() + 4, circle.center().y()}), Qt::red));
        QVERIFY(near(at(image, {circle.right() - 4, circle.center().y()}), Qt::blue));
        QVERIFY(at(image, {circle.center().x(), circle.top() + 6}).alpha() < 30);
        QVERIFY(at(image, {circle.center().x(), circle.bottom() - 6}).alpha() < 30);
        // Inside the circle's bounds but outside the circle: cut away.
        QVERIFY(at(image, {circle.left() + 1, circle.top() + 1}).alpha() < 30);
    }

    // Own and followed sites as the store loads them, in the views that show them.
    void viewsShowTheSites()
    {
        LibrarySandbox library;
        const QUuid pictured = writeOwnSite(library.root(), u"Field Notes"_s);
        writeAvatar(myFolder(library.root(), pictured) + u"/avatar.png"_s, halves(QSize(144, 144)));
        writeOwnSite(library.root(), u"kitchen garden"_s);
        Following::FollowingVorletRecord followedRecord = sampleSite(u"Ada's Notes"_s);
        followedRecord.id = idEndingIn(0xFF);
        const QString followedFolder = writeSiteFolder(followedRecord);
        writeAvatar(followedFolder + u"/avatar.png"_s, halves(QSize(120, 60)));
        Following::FollowingVorletRecord plainRecord = sampleSite(u"grace hopper log"_s);
        plainRecord.id = idEndingIn(0x07);
        writeSiteFolder(plainRecord);

        Store::StoreServices services = StoreTest::libraryStoreServices();
        Following::useFollowingSites(services);
        Store::VorletStore store(services);
        QVERIFY(waitLoaded(store));
        QCOMPARE(store.myVorlets().size(), 2);
        QCOMPARE(store.followingVorlets().size(), 2);
        Model::MyVorletModel *withPicture = nullptr;
        Model::MyVorletModel *withoutPicture = nullptr;
        for (Model::MyVorletModel *site : store.myVorlets())
            (site->id() == pictured ? withPicture : withoutPicture) = site;
        auto *followed = qobject_cast<Following::FollowingVorletModel *>(
            store.followingVorlets().at(store.followingVorlets().at(0)->id() == followedRecord.id ? 0 : 1));
        auto *plain = qobject_cast<Following::FollowingVorletModel *>(
            store.followingVorlets().at(store.followingVorlets().at(0)->id() == plainRecord.id ? 0 : 1));
        QVERIFY(withPicture && withoutPicture && followed && plain);

        QWidget panel;
        panel.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&panel);
        auto *row = new AppSidebarItemView(withPicture, store, &panel);
        column->addWidget(row);
        column->addWidget(new AppSidebarItemView(withoutPicture, store, &panel));
        auto *label = new MyVorletLabelView(withoutPicture, {}, &panel);
        column->addWidget(label);
        auto *followedRow = new QHBoxLayout;
        AvatarView *followedAvatar = followingVorletAvatarView(followed, 24, &panel);
        AvatarView *plainAvatar = followingVorletAvatarView(plain, 36, &panel);
        followedRow->addWidget(followedAvatar);
        followedRow->addWidget(new QLabel(followed->name(), &panel));
        followedRow->addWidget(plainAvatar);
        followedRow->addWidget(new QLabel(plain->name(), &panel), 1);
        column->addLayout(followedRow);
        panel.resize(320, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // The sidebar row: the site's picture in a 24-point avatar, 28 points with its padding.
        auto *rowAvatar = row->findChild<AvatarView *>();
        QVERIFY(rowAvatar);
        QCOMPARE(rowAvatar->size(), QSize(28, 28));
        QCOMPARE(rowAvatar->look().side, 24.0);
        QCOMPARE(rowAvatar->content().picture.size(), QSize(144, 144));
        // The label row: the 24-point icon with its heavier outline; initials without a picture.
        QCOMPARE(label->avatar()->look().outline, 1.0);
        QCOMPARE(label->avatar()->content().initials, u"KG"_s);
        QVERIFY(label->avatar()->content().picture.isNull());

        // A followed site: its published picture, else its initials; 24 takes 28 by 28.
        QCOMPARE(followedAvatar->size(), QSize(28, 28));
        QCOMPARE(followedAvatar->content().picture.size(), QSize(120, 60));
        QCOMPARE(plainAvatar->size(), QSize(40, 40));
        QCOMPARE(plainAvatar->content().initials, u"GH"_s);
        const QImage plainImage = AvatarView::render(plainAvatar->look(), plainAvatar->content());
        QVERIFY(near(at(plainImage, {20, 5}), QColor(0x88D3FA))); // id ending in 0x07: entry 0

        // The views follow their sites: a new picture, a dropped one.
        withoutPicture->setAvatar(halves(QSize(64, 64)));
        QCOMPARE(label->avatar()->content().picture.size(), QSize(64, 64));
        followed->setAvatar(nullptr);
        QVERIFY(followedAvatar->content().picture.isNull());
        QCOMPARE(followedAvatar->content().initials, u"AN"_s);
        followed->setAvatar(std::make_shared<const QImage>(halves(QSize(120, 60))));
        QCOMPARE(followedAvatar->content().picture.size(), QSize(120, 60));
        withoutPicture->setAvatar(QImage());

        // The import picker's rows: 36 points, 40 with padding.
        ImportArticlesSitePicker picker(store, [](Model::MyVorletModel *) {});
        const QList<AvatarView *> pickerAvatars = picker.findChildren<AvatarView *>();
        QCOMPARE(pickerAvatars.size(), 2);
        for (const AvatarView *avatar : pickerAvatars)
            QCOMPARE(avatar->size(), QSize(40, 40));

        // Nothing of this takes focus.
        for (const AvatarView *avatar : panel.findChildren<AvatarView *>())
            QCOMPARE(avatar->focusPolicy(), Qt::NoFocus);

        QTest::qWait(50);
        const QImage shot = panel.grab().toImage();
        QVERIFY(saveScreenshot(shot, u"Avatars"_s));
    }

    // A text field with focus looks like one without: no focus ring, as Fusion alone would draw.
    void textFieldsDrawNoFocusRing()
    {
        const auto frame = [](QStyle *style, bool focused) {
            QWidget window;
            auto *field = new QLineEdit(u"typed"_s, &window);
            field->setStyle(style);
            field->setGeometry(10, 10, 160, 28);
            auto *other = new QLineEdit(&window);
            other->setGeometry(10, 50, 160, 28);
            window.resize(180, 90);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return QImage();
            window.activateWindow();
            if (!QTest::qWaitForWindowActive(&window))
                return QImage();
            (focused ? field : other)->setFocus(Qt::OtherFocusReason);
            QTest::qWait(20);
            QImage image = field->grab().toImage();
            // The edge only: the caret inside blinks.
            QPainter(&image).fillRect(image.rect().adjusted(3, 3, -3, -3), Qt::black);
            return image;
        };
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        AppStyle app(QStyleFactory::create(u"Fusion"_s));
        if (frame(fusion.get(), true) == frame(fusion.get(), false))
            QSKIP("this platform's focus shows nowhere on the frame");
        QCOMPARE(frame(&app, true), frame(&app, false));
        QVERIFY(qobject_cast<AppStyle *>(QApplication::style())); // the application's own style
    }
};

QTEST_MAIN(TestAvatarView)
#include "tst_avatarview.moc"
