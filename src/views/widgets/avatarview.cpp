/*
 * Draws a round avatar, a picture or initials on a gradient, with an outline and a soft shadow.
 * AvatarLook works out the widget's size and where the circle lies in it; render() paints the
 * face, blurs a black copy of it as the shadow and lays the face on top. The widget keeps the
 * result as a pixmap, so the blur does not run at each repaint; new content, a palette or style
 * change or another pixel ratio makes it render again.
 */
#include "avatarview.h"

#include "apppalette.h"
#include "siteavatarimage.h"

#include <model/myvorletavatar.h>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Vorlet::Views {

static constexpr qreal labelSide = 24;
static constexpr qreal shadowOpacity = 0.1;

AvatarLook AvatarLook::avatar(qreal side)
{
    return AvatarLook{side, 0.5, 1, 1, 2};
}

AvatarLook AvatarLook::label()
{
    return AvatarLook{labelSide, 1, 2, 2, 0};
}

// The margins leave room for the shadow where the padding is smaller than it: it spreads by its
// radius and falls by its offset.
static QMarginsF margins(const AvatarLook &look)
{
    // With no padding, a radius of 2 and an offset of 1, this gives 2 at the sides, 1 above and 3
    // below.
    const qreal sides = std::max(look.padding, look.shadowRadius);
    return QMarginsF(sides, std::max(look.padding, look.shadowRadius - look.shadowOffset), sides,
                     std::max(look.padding, look.shadowRadius + look.shadowOffset));
}

QRectF AvatarLook::circle() const
{
    const QMarginsF around = margins(*this);
    return QRectF(around.left(), around.top(), side, side);
}

QSize AvatarLook::size() const
{
    // Sums are rounded up to whole pixels, so a fractional side or margin does not cut off the
    // shadow: 26.5 becomes 27.
    const QMarginsF around = margins(*this);
    return QSize(int(std::ceil(side + around.left() + around.right())),
                 int(std::ceil(side + around.top() + around.bottom())));
}

AvatarView::AvatarView(AvatarLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_look.size());
    setAttribute(Qt::WA_TranslucentBackground);
}

void AvatarView::setContent(AvatarContent content)
{
    // cacheKey() stands for the pixel data without comparing it. Copies of one image share a key
    // and cost no repaint; an equal picture loaded separately has another key and is drawn again.
    if (content.id == m_content.id && content.initials == m_content.initials
        && content.picture.cacheKey() == m_content.picture.cacheKey())
        return;
    m_content = std::move(content);
    m_cache = QPixmap();
    update();
}

void AvatarView::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // A null pixmap marks the cache as stale. The ratio is checked too, because it can change when
    // the window moves to another screen.
    if (m_cache.isNull() || !qFuzzyCompare(m_cache.devicePixelRatio(), ratio))
        m_cache = pixmap(m_look, m_content, ratio);
    QPainter(this).drawPixmap(0, 0, m_cache);
}

void AvatarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_cache = QPixmap(); // the outline follows the scheme
        update();
    }
}

// A box blur of `radius` pixels, run twice across and twice down: close to a Gaussian, and
// enough for a shadow of a few pixels. Works on premultiplied pixels, so colour stays with alpha.
static void boxBlur(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    const int width = image.width();
    const int height = image.height();
    // Holds the old values of one row or column, since the pass overwrites pixels that their
    // neighbours still have to read.
    std::vector<int> line;
    const auto pass = [&](bool across) {
        const int length = across ? width : height;
        const int lines = across ? height : width;
        line.resize(size_t(length) * 4);
        for (int l = 0; l < lines; ++l) {
            const auto pixel = [&](int i) -> QRgb & {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(across ? l : i));
                return row[across ? i : l];
            };
            for (int i = 0; i < length; ++i) {
                const QRgb p = pixel(i);
                line[size_t(i) * 4 + 0] = qAlpha(p);
                line[size_t(i) * 4 + 1] = qRed(p);
                line[size_t(i) * 4 + 2] = qGreen(p);
                line[size_t(i) * 4 + 3] = qBlue(p);
            }
            for (int i = 0; i < length; ++i) {
                int sum[4] = {0, 0, 0, 0};
                for (int k = i - radius; k <= i + radius; ++k) {
                    if (k < 0 || k >= length)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += line[size_t(k) * 4 + size_t(c)];
                }
                // Pixels beyond the edge count as transparent: with radius 1 and alpha 255
                // throughout, the first pixel becomes 510 / 3 = 170. Dividing all four sums alike
                // keeps each colour no greater than its alpha, as premultiplied pixels require.
                const int count = 2 * radius + 1;
                pixel(i) = qRgba(sum[1] / count, sum[2] / count, sum[3] / count, sum[0] / count);
            }
        }
    };
    for (int round = 0; round < 2; ++round) {
        pass(true);
        pass(false);
    }
}

static void drawFace(QPainter &painter, const AvatarLook &look, const AvatarContent &content, qreal ratio)
{
    const QRectF circle = look.circle();
    QPainterPath shape;
    shape.addEllipse(circle);
    painter.save();
    painter.setClipPath(shape);
    if (!content.picture.isNull()) {
        // The whole picture, its aspect ratio kept, fitted into the circle's square and centred.
        const QSizeF fitted = QSizeF(content.picture.size()).scaled(circle.size(), Qt::KeepAspectRatio);
        // A 200 by 100 picture in a circle of 24 becomes 24 by 12; above and below it the circle
        // stays empty except for the outline.
        const QRectF target(circle.center().x() - fitted.width() / 2, circle.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        // Counted in device pixels: 24 at a ratio of 2 becomes 48. A very narrow picture could
        // round to 0 across, and scaling to an empty size would give a null image.
        const QSize pixels = (fitted * ratio).toSize().expandedTo(QSize(1, 1));
        painter.drawImage(target, content.picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        const QPair<QColor, QColor> colors = Publish::avatarGradient(content.id);
        QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
        gradient.setColorAt(0, colors.first);
        gradient.setColorAt(1, colors.second);
        painter.fillRect(circle, gradient);
        QFont font = SiteAvatarImage::initialsFont().value_or(painter.font());
        font.setBold(true);
        // Half the circle's side, but at least 1, since QFont does not accept a pixel size of 0.
        font.setPixelSize(std::max(1, int(std::lround(look.side / 2))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, content.initials);
    }
    // Ends the clip before the outline is drawn; its stroke is centred on the circle's edge, so
    // the clip would cut away the outer half.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppPalette::border(), look.outline));
    painter.drawEllipse(circle);
}

QImage AvatarView::render(const AvatarLook &look, const AvatarContent &content, qreal ratio)
{
    const QSize pixels = look.size() * ratio;
    QImage face(pixels, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    {
        // The block ends this painter before the finished face is copied for the shadow.
        QPainter painter(&face);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        drawFace(painter, look, content, ratio);
    }
    // The shadow takes the face's outline: black where the face is, blurred, a tenth as strong.
    QImage shadow = face;
    {
        QPainter painter(&shadow);
        // SourceIn scales the black by the alpha already there, so empty pixels stay empty and
        // soft edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(look.size())), Qt::black);
    }
    // Two rounds of blur reach twice as far as one, hence the half: a radius of 2 at a ratio of 2
    // gives 2, which spreads 4 device pixels, or 2 logical ones.
    boxBlur(shadow, int(std::lround(look.shadowRadius * ratio / 2)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(shadowOpacity);
    // The offset is in logical pixels, as the result image carries the ratio.
    painter.drawImage(QPointF(0, look.shadowOffset), shadow);
    painter.setOpacity(1);
    painter.drawImage(QPointF(0, 0), face);
    return result;
}

QPixmap AvatarView::pixmap(const AvatarLook &look, const AvatarContent &content, qreal ratio)
{
    return QPixmap::fromImage(render(look, content, ratio));
}

} // namespace Vorlet::Views
