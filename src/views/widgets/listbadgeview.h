#pragma once

#include <QWidget>

class QPainter;

namespace Vorlet::Views {

// The corner chips of a post's picture tile: pinned (top left), several files (top right) and
// the format, GIF, MP4 or PDF (bottom left), each 4 from its corner. A badge fills the area
// it is given and puts its chip in its corner, so it lies over the tile it marks.
class ListBadgeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListBadgeView)
public:
    enum class Kind { Pinned, Group, GIF, Video, PDF };

    explicit ListBadgeView(Kind kind, QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }

    // The chip's rectangle in `area`.
    static QRectF chipRect(Kind kind, const QRectF &area);
    // Paints the chip into its corner of `area`.
    static void paint(QPainter &painter, Kind kind, const QRectF &area);
    static QString label(Kind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
};

} // namespace Vorlet::Views
