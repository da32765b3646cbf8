/*
 * Paints the cells of the post grid and keeps finished tiles as images. paint() reads the post and
 * its picture from the model, builds a key with tileKey(), and either copies the cached image or
 * has paintTile() draw a new one and stores it. The key and the drawing must stay in step:
 * whatever newly affects the pixels has to enter the key as well, or the grid goes on showing old
 * tiles.
 */
#include "myarticlegridview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/textlines.h>
#include <views/widgets/tr.h>

#include <model/myarticlemodel.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// Sizes are in the painter's logical units, so they grow with the device pixel ratio.
constexpr qreal radius = 8;
constexpr qreal titlePadding = 8;
constexpr int titleMaxLines = 3;

MyArticleGridView::MyArticleGridView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// A pinned post with a GIF, a video and two attachments gives GIF, Pinned, Group: the else-if
// chain passes over the video.
QList<ListBadgeView::Kind> MyArticleGridView::badges(const Model::MyArticleModel &article)
{
    using Kind = ListBadgeView::Kind;
    QList<Kind> kinds;
    if (article.hasGIF())
        kinds.append(Kind::GIF);
    else if (article.videoFilename())
        kinds.append(Kind::Video);
    else if (article.hasPDF())
        kinds.append(Kind::PDF);
    if (article.pinned())
        kinds.append(Kind::Pinned);
    if (article.attachmentURLs().size() >= 2)
        kinds.append(Kind::Group);
    return kinds;
}

// A pixel size replaces the base font's point size, so titles keep one size whatever the view's
// font is; the family is kept.
QFont MyArticleGridView::titleFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

QString MyArticleGridView::shownTitle(const Model::MyArticleModel &article)
{
    // Trimming serves the test alone: a title of spaces counts as missing, but one with outer
    // spaces is returned unchanged.
    if (!article.title().trimmed().isEmpty())
        return article.title();
    // A post without a title shows the start of its text, or says that it has none.
    const QString summary = article.summary().value_or(QString()).simplified();
    // simplified() has folded line breaks and runs of spaces, so a summary of blanks ends up empty
    // and gives "Untitled" too.
    return summary.isEmpty() ? Tr::tr("Untitled") : summary;
}

QStringList MyArticleGridView::titleLines(const QString &title, const QFont &font, qreal width)
{
    return textLines(title, font, width, titleMaxLines);
}

void MyArticleGridView::paintTile(QPainter &painter, const QRectF &rect, const Model::MyArticleModel &article,
                                  const QImage &gridImage, const QFont &font, bool selected)
{
    // Pairs with the last restore(), so the caller gets its pen, font and hints back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Room for the shadow, one below and two around.
    const QRectF tile = rect.adjusted(2, 1, -2, -3);
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    // The wider ring is drawn first and the two overlap, which makes the shadow darker near the
    // tile. Step 2 grows the tile by 1 on each side with radius 10, step 1 by 0.5 with radius 9;
    // both sit 1 lower.
    for (int step = 2; step >= 1; --step) {
        QPainterPath shadow;
        shadow.addRoundedRect(tile.adjusted(-step * 0.5, -step * 0.5 + 1, step * 0.5, step * 0.5 + 1), radius + step,
                              radius + step);
        painter.fillPath(shadow, QColor(0, 0, 0, 13));
    }
    const bool picture = !gridImage.isNull();
    // This inner pair ends the clip before the badges and outlines are drawn; under the clip the
    // outer half of each outline would be cut off.
    painter.save();
    painter.setClipPath(shape);
    if (picture) {
        // Square, filling the tile.
        const qreal side = qMin(gridImage.width(), gridImage.height());
        // Cuts the centred square: a 400 by 300 picture has side 300 and a source starting at x
        // 50, y 0.
        const QRectF source((gridImage.width() - side) / 2, (gridImage.height() - side) / 2, side, side);
        painter.drawImage(tile, gridImage, source);
    } else {
        painter.fillRect(tile, AppPalette::textBackground());
        const QFont titleFace = titleFont(font);
        const qreal width = tile.width() - 2 * titlePadding;
        const QStringList lines = titleLines(shownTitle(article), titleFace, width);
        const QFontMetricsF metrics(titleFace);
        const qreal height = lines.size() * metrics.lineSpacing();
        // Centres the block of lines: three lines spaced 18 apart are 54 high, so the first starts
        // 27 above the tile's centre.
        qreal y = tile.center().y() - height / 2;
        painter.setFont(titleFace);
        painter.setPen(AppPalette::secondaryText());
        for (const QString &line : lines) {
            painter.drawText(QRectF(tile.left() + titlePadding, y, width, metrics.lineSpacing()), Qt::AlignCenter,
                             line);
            y += metrics.lineSpacing();
        }
    }
    painter.restore();
    // Only picture tiles carry badges; tileKey() relies on this when it leaves them out of a title
    // tile's key.
    if (picture) {
        for (ListBadgeView::Kind kind : badges(article))
            ListBadgeView::paint(painter, kind, tile);
    }
    painter.setPen(QPen(AppPalette::border(), 0.5));
    painter.drawPath(shape);
    if (selected) {
        QColor highlight = QPalette().color(QPalette::Highlight);
        painter.setPen(QPen(highlight, 2));
        painter.drawPath(shape);
    }
    painter.restore();
}

// Everything a tile's pixels depend on: the post, its picture (the same image data keeps its
// key), its badges or its title, the cell, the scale, the selection and the scheme's colours.
static QByteArray tileKey(const Model::MyArticleModel &article, const QImage &gridImage, const QFont &font,
                          const QSize &size, qreal scale, bool selected)
{
    // The id takes 16 bytes and each number 8, so these parts need no separators.
    QByteArray key = article.id().toRfc4122();
    const auto number = [&key](qint64 value) { key.append(reinterpret_cast<const char *>(&value), sizeof value); };
    number(gridImage.cacheKey());
    number(size.width());
    number(size.height());
    // Kept in thousandths: a ratio of 1.25 becomes 1250, and a screen with another ratio gets its
    // own tile.
    number(qRound64(scale * 1000));
    number(selected ? 1 : 0);
    // A new colour scheme changes these values, so old tiles stop matching without the cache being
    // cleared.
    for (const QColor &colour : {AppPalette::textBackground(), AppPalette::secondaryText(), AppPalette::border(),
                                 QPalette().color(QPalette::Highlight)})
        number(qint64(colour.rgba64()));
    // The font and the title do not show on a picture tile, so a change to them does not force a
    // repaint there.
    if (!gridImage.isNull()) {
        for (ListBadgeView::Kind kind : MyArticleGridView::badges(article))
            number(qint64(kind));
    } else {
        key.append(font.key().toUtf8());
        // Keeps the font's key and the title apart, so that two different pairs cannot run
        // together into the same bytes.
        key.append('\0');
        key.append(MyArticleGridView::shownTitle(article).toUtf8());
    }
    return key;
}

void MyArticleGridView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *article = qobject_cast<const Model::MyArticleModel *>(index.data(ArticleRole).value<QObject *>());
    if (!article)
        return;
    const QImage gridImage = index.data(GridImageRole).value<QImage>();
    const bool selected = option.state & QStyle::State_Selected;
    const QTransform transform = painter->deviceTransform();
    // A painter that scales or turns (a print, a picture of the grid) draws the tile itself.
    if (option.rect.isEmpty() || transform.type() > QTransform::TxTranslate || !painter->device()) {
        // Goes around the cache: an empty cell has no image to keep, and a painter without a
        // device has no pixel ratio to ask for.
        paintTile(*painter, QRectF(option.rect), *article, gridImage, option.font, selected);
        return;
    }
    const qreal scale = painter->device()->devicePixelRatioF();
    const QByteArray key = tileKey(*article, gridImage, option.font, option.rect.size(), scale, selected);
    // The cache still owns this image, so it is drawn at once, before a later insert could evict
    // it.
    if (const QImage *painted = m_tiles.object(key)) {
        painter->drawImage(option.rect.topLeft(), *painted);
        return;
    }
    // Made in device pixels: a 200 by 200 cell at ratio 2 needs 400 by 400. The ratio set next
    // lets paintTile() work in the cell's own units.
    QImage tile(option.rect.size() * scale, QImage::Format_ARGB32_Premultiplied);
    tile.setDevicePixelRatio(scale);
    // A new QImage has undefined pixels, and the corners outside the rounded shape are not painted
    // over.
    tile.fill(Qt::transparent);
    {
        // The scope ends this painter before the image is copied into the cache.
        QPainter tilePainter(&tile);
        paintTile(tilePainter, QRectF(QPointF(0, 0), QSizeF(option.rect.size())), *article, gridImage, option.font,
                  selected);
    }
    // The cost is in bytes: a 400 by 400 tile takes 640,000, so about 52 of them fit. The cache
    // owns the copy and deletes it at once if it exceeds the whole limit, so the line below draws
    // the local tile.
    m_tiles.insert(key, new QImage(tile), qMax<qsizetype>(1, tile.sizeInBytes()));
    painter->drawImage(option.rect.topLeft(), tile);
}

// The view's icon size is the cell size, so changing it resizes the tiles; without an item view
// the smallest side is used.
QSize MyArticleGridView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->iconSize();
    return QSize(minSide, minSide);
}

} // namespace Vorlet::Views
