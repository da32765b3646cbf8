#pragma once

#include <QWidget>

namespace Vorlet::Views {

// A tag as a chip: its text in the footnote size and the secondary colour, then a remove
// symbol, on the border colour, corners rounded by 8. It has no action of its own: clicked()
// lets the user of the chip attach one.
class TagView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagView)
public:
    explicit TagView(QString tag, QWidget *parent = nullptr);

    QString tag() const { return m_tag; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_tag;
};

} // namespace Vorlet::Views
