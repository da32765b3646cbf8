#pragma once

#include <QFont>
#include <QImage>

#include <functional>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// The small round picture of an own site: its avatar cut to a circle, or its initials in white
// on its colour gradient (the palette entry chosen by the last byte of its id), top to bottom.
namespace SiteAvatarImage {

// The rounded bold font of the initials: the one the design names when installed, else
// Comfortaa Bold (fonts-comfortaa); nothing when neither is there.
using FontLookup = std::function<std::optional<QFont>()>;
std::optional<QFont> initialsFont();

// A new image of `side` x `side` points (drawn at `devicePixelRatio`), transparent outside the
// circle. Nothing for a site without avatar when no initials font is found.
std::optional<QImage> make(const Model::MyVorletModel &site, int side = 16, qreal devicePixelRatio = 1.0,
                           const FontLookup &font = initialsFont);

} // namespace SiteAvatarImage

} // namespace Vorlet::Views
