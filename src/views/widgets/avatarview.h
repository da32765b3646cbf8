#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QUuid>
#include <QWidget>

namespace Vorlet::Views {

// What a site's avatar shows: its picture, else its initials on the gradient its id picks.
struct AvatarContent
{
    QImage picture;
    QString initials;
    QUuid id;
};

// How an avatar is drawn: a circle of `side` points, outlined in the border colour, with a soft
// black shadow below it and an empty margin around it.
struct AvatarLook
{
    qreal side = 24;
    qreal outline = 0.5;
    qreal shadowRadius = 1;
    qreal shadowOffset = 1; // downwards
    qreal padding = 2;

    // A site's avatar in lists and pickers: side + 4 points each way.
    static AvatarLook avatar(qreal side);
    // The 24-point icon of a site's label row: a heavier outline and shadow, no padding (the
    // widget still leaves room for the shadow, which falls outside the circle).
    static AvatarLook label();

    // Where the circle sits in the widget, and the widget's size.
    QRectF circle() const;
    QSize size() const;
};

// One site's round avatar. Takes no focus, so it never shows a focus ring.
class AvatarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarView)
public:
    explicit AvatarView(AvatarLook look, QWidget *parent = nullptr);

    const AvatarLook &look() const { return m_look; }
    const AvatarContent &content() const { return m_content; }
    void setContent(AvatarContent content);

    QSize sizeHint() const override { return m_look.size(); }
    QSize minimumSizeHint() const override { return m_look.size(); }

    // The avatar as drawn, look.size() points at `devicePixelRatio`, transparent around it.
    static QImage render(const AvatarLook &look, const AvatarContent &content, qreal devicePixelRatio = 1);
    static QPixmap pixmap(const AvatarLook &look, const AvatarContent &content, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    AvatarLook m_look;
    AvatarContent m_content;
    QPixmap m_cache;
};

} // namespace Vorlet::Views
