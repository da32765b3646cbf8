#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

namespace Vorlet::Render {

// An image file as the media steps see it: its pixels, its size in points (pixels at the
// file's own resolution, 72 per inch), and whether it is a bitmap at all (a vector image has
// no pixel size of its own).
struct LoadedImage
{
    QImage image;
    QSizeF pointSize;
    bool isBitmap = true;
};

namespace ImageFile {

// Loads through Qt's image plugins; nothing when no plugin reads the file.
[[nodiscard]] std::optional<LoadedImage> load(const QString &path);
// Pixels wide and high; (0, 0) for a vector image; nothing when the file does not load.
[[nodiscard]] std::optional<QSizeF> pixelSize(const QString &path);
// The centre square of `image` (side: the shorter side, in points) in a new RGBA bitmap of
// 8 bits per sample whose side is the smaller of `side` and that square (never enlarged).
// A null image when there is nothing to draw.
[[nodiscard]] QImage squareResized(const LoadedImage &image, int side);
// The image encoded with the format's defaults; empty when it cannot be encoded.
[[nodiscard]] QByteArray pngData(const QImage &image);
[[nodiscard]] QByteArray jpegData(const QImage &image);

} // namespace ImageFile
} // namespace Vorlet::Render
