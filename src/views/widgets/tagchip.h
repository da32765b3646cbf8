#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QPainter;

namespace Vorlet::Views {

// What the tag chips share: the tag, their font, colours and rounded background, and a click.
// The chips have no action of their own: clicked() lets their user attach one.
class TagChip : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagChip)
public:
    static constexpr int radius = 8;
    static constexpr int vertical = 4; // padding above and below
    static constexpr int leading = 8;
    static constexpr int spacing = 6;  // between the text and what follows it

    QString tag() const { return m_tag; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont font();       // the footnote size, 10 pixels
    static QColor textColor(); // the scheme's text colour

Q_SIGNALS:
    void clicked();

protected:
    TagChip(QString tag, QWidget *parent);
    void paintBackground(QPainter &painter) const;
    // Draws the tag at the leading edge; gives where what follows it begins.
    int paintTag(QPainter &painter) const;
    int tagWidth() const;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_tag;
};

} // namespace Vorlet::Views
