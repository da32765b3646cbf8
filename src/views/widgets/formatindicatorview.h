#pragma once

#include <QWidget>

namespace Vorlet::Views {

// A format badge laid over a picture tile: a small chip with its label ("GIF", "MP4", "PDF")
// in the bottom-left corner of the whole area it is given, 4 from both edges. Transparent to
// the mouse, so the tile below keeps its clicks.
class FormatIndicatorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormatIndicatorView)
public:
    explicit FormatIndicatorView(QString label, QWidget *parent = nullptr);
    static FormatIndicatorView *gif(QWidget *parent = nullptr);

    QString label() const { return m_label; }
    // Where the chip is drawn, in the view's coordinates.
    QRect chipRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

} // namespace Vorlet::Views
