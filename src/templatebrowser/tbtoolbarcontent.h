#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Vorlet::Render {

// The part of the template browser's toolbar over the preview: the heading (title, then the
// subtitle in the secondary colour) at its start, the trailing buttons at its end, and the
// centred buttons in the middle of the window unless the heading needs that room; where even
// then the room is short, the heading is cut short with an ellipsis.
class TBToolbarContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBToolbarContent)
public:
    explicit TBToolbarContent(QWidget *parent = nullptr);

    void setHeading(const QString &title, const QString &subtitle);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // The centred buttons sit side by side in one group.
    void addCentred(QToolButton *button);
    QWidget *centredGroup() const { return m_group; }
    void addTrailing(QToolButton *button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Lays the children out again (the window's middle may have moved).
    void place();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static int widthOf(const QList<QToolButton *> &buttons);
    int headingWidth() const;
    void colourSubtitle();

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QString m_titleText;
    QString m_subtitleText;
    QWidget *m_group = nullptr;
    QList<QToolButton *> m_centred;
    QList<QToolButton *> m_trailing;
};

} // namespace Vorlet::Render
