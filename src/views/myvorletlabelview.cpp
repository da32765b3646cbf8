/*
 * Shows a site's round avatar beside a title and redraws both when the site reports a change. The
 * constructor builds the two labels and calls refresh(), which picks the text and has
 * avatarPixmap() draw the picture for the widget's pixel ratio. avatarPixmap() is static and can
 * serve other views without a widget.
 */
#include "myvorletlabelview.h"

#include "apppalette.h"

#include <model/myvorletmodel.h>
#include <publish/myvorletavatar.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views {

constexpr int labelAvatarSide = 24;

MyVorletLabelView::MyVorletLabelView(Model::MyVorletModel *site, QString title, QWidget *parent)
    : QWidget(parent)
    , m_site(site)
    , m_title(std::move(title))
    , m_avatar(new QLabel(this))
    , m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_avatar->setFixedSize(labelAvatarSide, labelAvatarSide);
    row->addWidget(m_avatar);
    row->addWidget(m_text, 1);
    if (site)
        connect(site, &Model::MyVorletModel::changed, this, &MyVorletLabelView::refresh);
    refresh();
}

QString MyVorletLabelView::text() const
{
    return m_text->text();
}

// Also copes with a null site, given at the start or destroyed later: the avatar is cleared and
// only the given title stays, empty if none was given.
void MyVorletLabelView::refresh()
{
    if (!m_site) {
        m_avatar->clear();
        m_text->setText(m_title);
        return;
    }
    m_text->setText(m_title.isEmpty() ? m_site->name() : m_title);
    m_avatar->setPixmap(avatarPixmap(*m_site, labelAvatarSide, devicePixelRatioF()));
}

QPixmap MyVorletLabelView::avatarPixmap(const Model::MyVorletModel &site, int side, qreal ratio)
{
    // Drawing is done in device pixels: side 24 at ratio 1.5 gives 36.
    const int pixels = qRound(side * ratio);
    QImage picture = site.avatar();
    if (picture.isNull())
        picture = Publish::initialsAvatar(site, pixels);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A circle with a soft shadow below it (black at a tenth, two points down): the circle
    // leaves the shadow room inside the icon's square.
    const qreal shadowOffset = 2 * ratio * side / 24.0;
    // At side 24 and ratio 2 there are 48 pixels and an offset of 4, so the diameter is 42. The
    // circle runs from y 1 to 43, which leaves 5 pixels below it.
    const qreal diameter = pixels - shadowOffset - ratio;
    const QRectF circle((pixels - diameter) / 2, ratio / 2, diameter, diameter);
    painter.setPen(Qt::NoPen);
    // From the widest and faintest ring to the narrowest: alpha 10, 14 and 18, grown by 1.2, 0.6
    // and 0 times the ratio.
    for (int ring = 0; ring < 3; ++ring) {
        painter.setBrush(QColor(0, 0, 0, 10 + ring * 4));
        const qreal grow = (2 - ring) * ratio * 0.6;
        painter.drawEllipse(circle.translated(0, shadowOffset).adjusted(-grow, -grow, grow, grow));
    }
    QPainterPath shape;
    shape.addEllipse(circle);
    painter.setClipPath(shape);
    // Shows through transparent pictures and beside those that are not square.
    painter.fillPath(shape, AppPalette::isDark() ? QColor(0x2a, 0x2a, 0x2c) : QColor(Qt::white));
    // The whole picture, fitted into the circle's square and centred.
    const QSizeF fitted = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatio);
    const QRectF target(circle.center().x() - fitted.width() / 2, circle.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    // A 200 by 100 picture becomes 42 by 21 in a circle of 42. The minimum of one pixel matters
    // for a very narrow picture, as scaling to a zero side gives a null image.
    painter.drawImage(target, picture.scaled(fitted.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation));
    // Under the clip the border would lose its outer half.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppPalette::border(), ratio));
    painter.drawEllipse(circle);
    painter.end();
    // Set last, because a painter opened on a pixmap with a ratio would scale the coordinates
    // above a second time.
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace Vorlet::Views
