/*
 * Shows one picture fitted into a square box with rounded corners, with a badge if one is asked
 * for and the file is animated. The factory decodes the file first and makes a widget only from a
 * readable picture. Painting and badge placement then share one fitted rectangle, so they stay
 * aligned.
 */
#include "vorletquicksharetile.h"

#include <views/formatindicatorview.h>

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Writer {

VorletQuickShareTile *VorletQuickShareTile::make(const QString &path, bool gifBadge, QWidget *parent, int boxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Expanding makes the shorter side 2 * side: if side were 100, a 4000 x 2000 picture would be
    // decoded at 400 x 200. Smaller pictures are read at their own size.
    if (size.isValid() && size.width() > 2 * side && size.height() > 2 * side)
        reader.setScaledSize(size.scaled(2 * side, 2 * side, Qt::KeepAspectRatioByExpanding)); // sharp on 2x screens
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return new VorletQuickShareTile(image, gifBadge && isAnimatedImage(path), boxSide, parent);
}

bool VorletQuickShareTile::isAnimatedImage(const QString &path)
{
    QImageReader reader(path);
    // A format that cannot tell its count gives 0, which counts as not animated.
    return reader.imageCount() > 1;
}

VorletQuickShareTile::VorletQuickShareTile(QImage image, bool badge, int boxSide, QWidget *parent)
    : QWidget(parent)
    , m_image(std::move(image))
{
    setFixedSize(boxSide, boxSide);
    if (badge)
        m_badge = Views::FormatIndicatorView::gif(this);
}

QRect VorletQuickShareTile::imageRect() const
{
    // In a box of 100, a 200 x 100 picture becomes 100 x 50, placed at (0, 25).
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VorletQuickShareTile::resizeEvent(QResizeEvent *)
{
    // The badge sits on the corner of the picture itself, not of the box around it.
    if (m_badge)
        m_badge->setGeometry(imageRect());
}

void VorletQuickShareTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect target = imageRect();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(target), 6, 6);
    painter.setClipPath(rounded);
    painter.drawImage(target, m_image);
}

} // namespace Vorlet::Writer
