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
    const int pixels = qRound(side * ratio);
    QImage picture = site.avatar();
    if (picture.isNull())
        picture = Publish::initialsAvatar(site, pixels);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal radius = pixels * 0.22;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, pixels - 1, pixels - 1), radius, radius);
    painter.setClipPath(shape);
    painter.drawImage(QRectF(0, 0, pixels, pixels),
                      picture.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    painter.setClipping(false);
    painter.setPen(QPen(AppPalette::border(), ratio));
    painter.drawPath(shape);
    painter.end();
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace Vorlet::Views
