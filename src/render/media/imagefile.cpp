/*
 * Loads images through Qt, measures them in pixels and points, cuts centred square thumbnails and
 * encodes results in memory. The other functions build on the loaded form, whose point size limits
 * how large a thumbnail may become.
 */
#include "imagefile.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::ImageFile {

static bool isVectorFormat(const QByteArray &format)
{
    return format == "svg" || format == "svgz";
}

// Pixels at the file's resolution in points. A file that carries no resolution keeps the one
// every new image gets, and then a pixel counts as a point.
static QSizeF pointSizeOf(const QImage &image)
{
    static const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const int dotsPerMeterX = image.dotsPerMeterX();
    const int dotsPerMeterY = image.dotsPerMeterY();
    if (dotsPerMeterX <= 0 || dotsPerMeterY <= 0
        || (dotsPerMeterX == defaultDotsPerMeter && dotsPerMeterY == defaultDotsPerMeter)) {
        return QSizeF(image.size());
    }
    // An inch is 72 points or 0.0254 metres, about 2835 points per metre. An image 1200 pixels
    // wide at 5669 dots per metre (144 per inch) is therefore about 600 points wide.
    constexpr double pointsPerMeter = 72.0 / 0.0254;
    return QSizeF(image.width() * pointsPerMeter / dotsPerMeterX,
                  image.height() * pointsPerMeter / dotsPerMeterY);
}

std::optional<LoadedImage> load(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the sizes measured below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    LoadedImage loaded;
    loaded.isBitmap = !isVectorFormat(reader.format());
    if (!reader.read(&loaded.image) || loaded.image.isNull())
        return std::nullopt;
    loaded.pointSize = loaded.isBitmap ? pointSizeOf(loaded.image) : QSizeF(loaded.image.size());
    return loaded;
}

std::optional<QSizeF> pixelSize(const QString &path)
{
    const std::optional<LoadedImage> loaded = load(path);
    if (!loaded)
        return std::nullopt;
    if (!loaded->isBitmap)
        return QSizeF(0, 0);
    return QSizeF(loaded->image.size());
}

QImage squareResized(const LoadedImage &image, int side)
{
    const double shorterPoints = std::min(image.pointSize.width(), image.pointSize.height());
    // With a point size of 800 x 600, a side of 400 gives 400 and a side of 1000 gives 600.
    // Rounding down keeps the result from exceeding the source.
    const int target = int(std::min<double>(side, std::floor(shorterPoints)));
    const int shorterPixels = std::min(image.image.width(), image.image.height());
    if (target <= 0 || shorterPixels <= 0)
        return {};
    // The crop is in pixels, not points: 1600 x 1200 pixels gives a 1200-pixel square starting at
    // x = 200, y = 0.
    const QRect square((image.image.width() - shorterPixels) / 2,
                       (image.image.height() - shorterPixels) / 2, shorterPixels, shorterPixels);
    QImage result(target, target, QImage::Format_RGBA8888);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, target, target), image.image, square);
    painter.end();
    return result;
}

static QByteArray encoded(const QImage &image, const char *format)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed write may leave partial bytes in the buffer, so an empty array is returned instead
    // of data.
    if (!writer.write(image))
        return {};
    return data;
}

QByteArray pngData(const QImage &image)
{
    return encoded(image, "png");
}

QByteArray jpegData(const QImage &image)
{
    return encoded(image, "jpeg");
}

} // namespace Vorlet::Render::ImageFile
