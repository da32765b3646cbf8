#pragma once

#include <QWidget>

namespace Vorlet::Views {

// A tag with the number of posts that carry it: the text, then the number on a small circle,
// on the border colour, corners rounded by 8. clicked() lets the user attach an action.
class TagCountView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagCountView)
public:
    TagCountView(QString tag, qint64 count, QWidget *parent = nullptr);

    QString tag() const { return m_tag; }
    qint64 count() const { return m_count; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_tag;
    qint64 m_count;
};

} // namespace Vorlet::Views
