#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {

inline constexpr int avatarSize = 144;
inline constexpr int faviconSize = 32;
// The font of the initials shown in place of a missing avatar (Debian: fonts-comfortaa).
inline constexpr char16_t initialsFontFamily[] = u"Comfortaa";

// True when the site publishes an avatar ("Public/<id>/avatar.png").
bool hasAvatar(const Model::MyVorletModel &site);
// A picture the user chose: stored as "avatar.png" (144 pixels, or the PNG itself when it is
// already 120 to 288 pixels and no round crop is asked) and "favicon.ico" (32 pixels) in both
// of the site's folders; AvatarError when the file is no image.
[[nodiscard]] Result<> updateAvatar(Model::MyVorletModel &site, const QString &filePath);
// An image handed over directly: always resized, never cropped.
[[nodiscard]] Result<> updateAvatarFromImage(Model::MyVorletModel &site, const QImage &image);
// Removes the avatar and favicon files from both folders.
[[nodiscard]] Result<> removeAvatar(Model::MyVorletModel &site);

// The initials of the site on its gradient, size x size pixels.
QImage initialsAvatar(const Model::MyVorletModel &site, int size);
// The site's gradient: top and bottom colour, chosen by the last byte of its id.
QPair<QColor, QColor> avatarGradient(const QUuid &siteId);

// Image helpers: nothing when a step fails.
std::optional<QByteArray> pngData(const QImage &image);
std::optional<QByteArray> jpegData(const QImage &image);
// The centred square, at most size x size pixels (never enlarged).
std::optional<QImage> squareResized(const QImage &image, int size);
// Everything outside the centred circle made transparent; the canvas keeps its size.
QImage roundCropped(const QImage &image);

// "#RRGGBB" text and colours; components round to the nearest byte so a colour survives any
// number of round trips.
QColor colorFromHex(const QString &text);
QString hexString(const QColor &color);

} // namespace Vorlet::Publish
