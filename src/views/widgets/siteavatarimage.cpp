/*
 * Renders a site as a round image, either from its picture or from its initials over a gradient.
 * make() settles which of the two it can draw before it allocates anything, and asks the font
 * lookup only when there is no picture. Both ways then share the same canvas and circular clip.
 */
#include "siteavatarimage.h"

#include <model/myvorletmodel.h>
#include <model/myvorletavatar.h>

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::SiteAvatarImage {

std::optional<QFont> initialsFont()
{
    const QStringList families = QFontDatabase::families();
    // The order is the preference. Each family is checked against the installed ones because QFont
    // would quietly substitute another font for a missing name.
    for (const QString &family : {u"Arial Rounded MT Bold"_s, QString::fromUtf16(Publish::initialsFontFamily)}) {
        if (families.contains(family)) {
            QFont font(family);
            font.setBold(true);
            return font;
        }
    }
    return std::nullopt;
}

std::optional<QImage> make(const Model::MyVorletModel &site, int side, qreal devicePixelRatio, const FontLookup &font)
{
    const QImage avatar = site.avatar();
    std::optional<QFont> initials;
    if (avatar.isNull()) {
        initials = font ? font() : std::nullopt;
        // An empty lookup function and a lookup that finds no font end the same way, without an
        // image.
        if (!initials)
            return std::nullopt;
    }
    // The buffer is sized in device pixels while the drawing below stays in points: a side of 16
    // at a ratio of 1.5 gives 24 pixels, still painted as 0 to 16.
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRectF bounds(0, 0, side, side);
    QPainterPath circle;
    circle.addEllipse(bounds);
    painter.setClipPath(circle);
    if (!avatar.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(bounds, avatar, QRectF(avatar.rect()));
        return image;
    }
    const QPair<QColor, QColor> colors = Publish::avatarGradient(site.id());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0, colors.first);
    gradient.setColorAt(1, colors.second);
    painter.fillRect(bounds, gradient);
    // The initials are half as tall as the circle, 8 for a side of 16. The lower bound matters for
    // a side of 1, where the division gives 0 and setPixelSize() needs a positive size.
    initials->setPixelSize(qMax(1, side / 2));
    painter.setFont(*initials);
    painter.setPen(Qt::white);
    painter.drawText(bounds, Qt::AlignCenter, site.nameInitials());
    return image;
}

} // namespace Vorlet::Views::SiteAvatarImage
