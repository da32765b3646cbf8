#include "myvorletavatar.h"

#include <model/myvorletmodel.h>
#include <platform/atomicfile.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Publish {

static QString privateFavicon(const MyVorletModel &site)
{
    return site.basePath() + u"/favicon.ico"_s;
}

static QString publicFavicon(const MyVorletModel &site)
{
    return site.publicBasePath() + u"/favicon.ico"_s;
}

static Result<> avatarError(const QString &detail)
{
    return fail(VorletError::AvatarError, ErrorCode::Invalid, u"The picture could not be used as an avatar."_s, detail);
}

// Writes the same bytes to the private file and then to the public one.
static Result<> writeBoth(const QString &privatePath, const QString &publicPath, const QByteArray &bytes)
{
    // A failed private write returns before the public file is touched.
    if (Result<> written = writeFileAtomically(privatePath, bytes); !written)
        return written;
    return writeFileAtomically(publicPath, bytes);
}

// The favicon is a nicety: one that cannot be made is left out without an error.
static Result<> writeFavicon(const MyVorletModel &site, const QImage &image)
{
    const std::optional<QImage> small = squareResized(image, faviconSize);
    // A failure to encode is passed over, but a failure to write the files is still returned to
    // the caller.
    const std::optional<QByteArray> png = small ? pngData(*small) : std::nullopt;
    if (!png)
        return {};
    return writeBoth(privateFavicon(site), publicFavicon(site), *png);
}

// Goes by the public file alone; a private copy without it does not count.
bool hasAvatar(const MyVorletModel &site)
{
    return QFileInfo::exists(site.publicAvatarPath());
}

Result<> updateAvatar(MyVorletModel &site, const QString &filePath)
{
    const QImage loaded(filePath);
    if (loaded.isNull())
        return avatarError(filePath);
    const bool round = site.record().saveRoundAvatar.value_or(false);
    const QImage working = round ? roundCropped(loaded) : loaded;
    // Both ends are included, and each side is tested by itself: a 200 by 150 PNG passes without
    // being square, while one of 300 by 300 goes on to be resized.
    const auto fits = [](int side) { return side >= 120 && side <= 288; };
    // A PNG of a fitting size is kept as it is, unless it must be cropped round: the stored
    // file is what the published site shows, so it carries the crop too.
    if (!round && QFileInfo(filePath).suffix() == u"png"_s && fits(working.width()) && fits(working.height())) {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(VorletError::AvatarError, ErrorCode::Io, u"The picture could not be read."_s,
                        filePath + u": "_s + file.errorString());
        // The file's own bytes are written, not a new encoding of the decoded image.
        if (Result<> written = writeBoth(site.avatarPath(), site.publicAvatarPath(), file.readAll()); !written)
            return written;
        site.setAvatar(working);
    } else {
        const std::optional<QImage> resized = squareResized(working, avatarSize);
        const std::optional<QByteArray> png = resized ? pngData(*resized) : std::nullopt;
        if (png) {
            if (Result<> written = writeBoth(site.avatarPath(), site.publicAvatarPath(), *png); !written)
                return written;
            site.setAvatar(*resized);
        }
    }
    // Made from `working`, so the favicon carries the round crop as well.
    return writeFavicon(site, working);
}

Result<> updateAvatarFromImage(MyVorletModel &site, const QImage &image)
{
    const std::optional<QImage> resized = squareResized(image, avatarSize);
    const std::optional<QByteArray> png = resized ? pngData(*resized) : std::nullopt;
    if (!png)
        return avatarError(u"image of %1x%2"_s.arg(image.width()).arg(image.height()));
    if (Result<> written = writeBoth(site.avatarPath(), site.publicAvatarPath(), *png); !written)
        return written;
    if (Result<> favicon = writeFavicon(site, image); !favicon)
        return favicon;
    site.setAvatar(*resized);
    return {};
}

// Files that are already gone are skipped, so the call can be repeated. It stops at the first file
// that cannot be removed: those before it stay deleted and the site keeps its image in memory
// until a later call succeeds.
Result<> removeAvatar(MyVorletModel &site)
{
    for (const QString &path : {site.avatarPath(), site.publicAvatarPath(), privateFavicon(site), publicFavicon(site)}) {
        QFile file(path);
        if (file.exists() && !file.remove())
            return fail(VorletError::AvatarError, ErrorCode::Io, u"The avatar could not be removed."_s,
                        path + u": "_s + file.errorString());
    }
    site.setAvatar(QImage());
    return {};
}

QPair<QColor, QColor> avatarGradient(const QUuid &siteId)
{
    static const std::array<QPair<QColor, QColor>, 7> gradients{{
        {QColor(136, 211, 250), QColor(76, 159, 237)},
        {QColor(250, 206, 118), QColor(245, 173, 103)},
        {QColor(216, 169, 240), QColor(202, 119, 233)},
        {QColor(243, 144, 102), QColor(240, 99, 110)},
        {QColor(172, 219, 134), QColor(116, 199, 113)},
        {QColor(138, 178, 251), QColor(100, 105, 250)},
        {QColor(127, 233, 215), QColor(93, 198, 184)},
    }};
    // The last of the 16 bytes picks the pair, so a site keeps its colours for as long as its ID
    // and this table's order stay the same. An ID ending in 0a gives 10 % 7 = 3, the fourth pair.
    // The cast makes bytes from 0x80 up count the same where char is signed.
    const QByteArray bytes = siteId.toRfc4122();
    return gradients[uchar(bytes.at(15)) % gradients.size()];
}

QImage initialsAvatar(const MyVorletModel &site, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the corners outside the circle are not painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPair<QColor, QColor> colors = avatarGradient(site.id());
    QLinearGradient gradient(0, 0, 0, size);
    gradient.setColorAt(0, colors.first);
    gradient.setColorAt(1, colors.second);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.fillPath(circle, gradient);
    QFont font(QString::fromUtf16(initialsFontFamily));
    font.setBold(true);
    // A pixel size must be above zero; for a size of 1 the halving gives 0.
    font.setPixelSize(qMax(1, size / 2));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, site.nameInitials());
    return image;
}

static std::optional<QByteArray> encoded(const QImage &image, const char *format)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> pngData(const QImage &image)
{
    return encoded(image, "PNG");
}

std::optional<QByteArray> jpegData(const QImage &image)
{
    return encoded(image, "JPEG");
}

// Shrinks but does not enlarge. With size 200, an image of 400 by 300 is cut to the 300 by 300
// square that starts at x = 50 and scaled to 200 by 200; one of 100 by 80 comes out as 80 by 80.
std::optional<QImage> squareResized(const QImage &image, int size)
{
    if (image.isNull() || size < 1)
        return std::nullopt;
    const int side = qMin(image.width(), image.height());
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const int target = qMin(side, size);
    QImage result = square.scaled(target, target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    if (result.isNull())
        return std::nullopt;
    return result;
}

// Keeps the image's width and height and leaves what lies outside the centred circle transparent.
// For 400 by 300 the circle is 300 wide and starts at x = 50, the same square squareResized() cuts
// out afterwards.
QImage roundCropped(const QImage &image)
{
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal diameter = qMin(image.width(), image.height());
    QPainterPath circle;
    circle.addEllipse(QRectF((image.width() - diameter) / 2, (image.height() - diameter) / 2, diameter, diameter));
    painter.setClipPath(circle);
    painter.drawImage(0, 0, image);
    // Drawing has to be finished before the pixels are converted.
    painter.end();
    return result.convertToFormat(QImage::Format_ARGB32);
}

// Drops punctuation at both ends and a leading "0x", then reads hex digits up to the first other
// character. "#FF8000" gives 255, 128, 0. Short forms are not expanded: "FFF" is the value
// 0x000FFF, so 0, 15, 255. Text without a leading hex digit gives black.
QColor colorFromHex(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && !text.at(start).isLetterOrNumber())
        ++start;
    while (end > start && !text.at(end - 1).isLetterOrNumber())
        --end;
    QString digits = text.mid(start, end - start);
    if (digits.startsWith(u"0x"_s, Qt::CaseInsensitive))
        digits.remove(0, 2);
    qsizetype length = 0;
    // Eight digits are the most that fit in 32 bits, so toUInt() cannot overflow. Of eight, the
    // first two are ignored below.
    while (length < digits.size() && length < 8 && QStringLiteral("0123456789abcdefABCDEF").contains(digits.at(length)))
        ++length;
    const uint value = length > 0 ? digits.left(length).toUInt(nullptr, 16) : 0;
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Alpha is left out. A component is rounded and padded to two digits, so 10 becomes "0A".
QString hexString(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const auto byte = [](float component) {
        const int value = int(std::lround(qBound(0.0f, component, 1.0f) * 255.0f));
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    };
    return u'#' + byte(rgb.redF()) + byte(rgb.greenF()) + byte(rgb.blueF());
}

} // namespace Vorlet::Publish
