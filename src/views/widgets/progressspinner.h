#pragma once

#include <QTimer>
#include <QWidget>

namespace Vorlet::Views {

// A small indeterminate circular progress indicator. It keeps its place when hidden by
// setActive(false): it is then drawn fully transparent, so the layout around it never moves.
class ProgressSpinner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressSpinner)
public:
    explicit ProgressSpinner(int side = 10, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    bool m_active = false;
    int m_step = 0;
    QTimer m_timer;
};

} // namespace Vorlet::Views
