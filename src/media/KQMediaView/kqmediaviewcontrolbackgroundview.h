#pragma once

#include <QWidget>

namespace Vorlet::Media {

// A round translucent control of the viewer with its symbol: previous and next 44 points
// across with a 22 point arrow, close 28 points with an 11 point cross. Its fill is 0.7
// opaque, 0.8 with a faint shadow while the pointer is on it.
class KQMediaViewControlBackgroundView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewControlBackgroundView)

public:
    enum class Type { Previous, Next, Close };

    explicit KQMediaViewControlBackgroundView(Type type, QWidget *parent = nullptr);
    [[nodiscard]] Type type() const { return m_type; }
    [[nodiscard]] bool isOnHover() const { return m_onHover; }
    [[nodiscard]] double fillOpacity() const { return m_onHover ? 0.8 : 0.7; }
    [[nodiscard]] static int diameter(Type type);
    [[nodiscard]] static int symbolSize(Type type);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Type m_type;
    bool m_onHover = false;
};

} // namespace Vorlet::Media
