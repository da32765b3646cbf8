/*
 * Makes the composer's tiles through two factories: one decodes a picture, the other pairs an icon
 * with a file name. An empty m_fileName marks a picture, and both imageRect and paintEvent branch
 * on it. make can return null and its result must be checked, while forFile gives a tile for
 * whatever path it gets.
 */
#include "vorletquicksharetile.h"

#include <views/widgets/formatindicatorview.h>

#include <model/attachmenttype.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

VorletQuickShareTile *VorletQuickShareTile::make(const QString &path, bool gifBadge, QWidget *parent, int boxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling while decoding saves memory on large photos. 4000 x 3000 is read as 480 x 360, so
    // the shorter side still has 360 pixels; 4000 x 300 is read in full. The size is the one
    // before rotation, which makes no difference for a square bound.
    if (size.isValid() && size.width() > 2 * side && size.height() > 2 * side)
        reader.setScaledSize(size.scaled(2 * side, 2 * side, Qt::KeepAspectRatioByExpanding)); // sharp on 2x screens
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    // With badges off, the file is not opened a second time to count its frames.
    return new VorletQuickShareTile(image, gifBadge && isAnimatedImage(path), boxSide, parent);
}

VorletQuickShareTile *VorletQuickShareTile::forFile(const QString &path, QWidget *parent, int boxSide)
{
    const Model::AttachmentType kind = Model::attachmentTypeFromFile(path);
    const QString symbol = kind == Model::AttachmentType::Audio   ? u"waveform"_s
                           : kind == Model::AttachmentType::Video ? u"play.circle.fill"_s
                                                                  : u"doc"_s;
    const QIcon icon = Views::SymbolIcons::icon(symbol, QApplication::palette().color(QPalette::WindowText));
    auto *tile = new VorletQuickShareTile(icon.pixmap(48, 48).toImage(), false, boxSide, parent);
    // Setting the name turns this into a file tile. It can follow the constructor because
    // resizeEvent needs imageRect only for a badge, and there is none here.
    tile->m_fileName = QFileInfo(path).fileName();
    tile->setToolTip(tile->m_fileName);
    return tile;
}

bool VorletQuickShareTile::isAnimatedImage(const QString &path)
{
    QImageReader reader(path);
    // The count is 0 for formats without animation, which therefore pass as still.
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
    // In a 180 box a 48 x 48 icon lands at (66, 42), its lower edge at mid-height; the name starts
    // 8 below.
    if (!m_fileName.isEmpty()) // the icon at its own size, above the name
        return QRect(QPoint((width() - m_image.width()) / 2, height() / 2 - m_image.height()), m_image.size());
    // A 480 x 360 image becomes 180 x 135 at (0, 22). Smaller pictures are enlarged to the box as
    // well.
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
    if (!m_fileName.isEmpty()) {
        QPainterPath box;
        // Half a pixel inwards puts the one-pixel outline on pixel centres, so it stays crisp.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(box, palette().color(QPalette::Base));
        painter.setPen(QPen(Views::AppPalette::border(), 1));
        painter.drawPath(box);
        painter.drawImage(target, m_image);
        const QRect text(8, height() / 2 + 8, width() - 16, height() / 2 - 16);
        painter.setPen(palette().color(QPalette::WindowText));
        // Wrapping anywhere breaks long names that have no spaces. Eliding to three line widths, 3
        // * 164 = 492 in a 180 box, limits the lines, and cutting in the middle keeps the
        // extension readable.
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                         fontMetrics().elidedText(m_fileName, Qt::ElideMiddle, 3 * text.width()));
        return;
    }
    painter.setClipPath(rounded);
    painter.drawImage(target, m_image);
}

} // namespace Vorlet::Writer
