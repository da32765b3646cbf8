#pragma once

#include "kqmediaitem.h"

#include <QSizeF>
#include <QWidget>

class QPropertyAnimation;

namespace Vorlet::Media {

class KQMediaView;

// One media viewer window: frameless, its content the item's main view, dragged by its
// background, closed with Ctrl+W or the round cross. It keeps the aspect ratio of what it
// shows and animates over a quarter of a second to every size the view announces, keeping its
// centre. Its frame is kept under the item's UUID.
class KQMediaWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaWindow)

public:
    KQMediaWindow(const KQMediaItem &item, const QSizeF &contentSize);
    ~KQMediaWindow() override;

    [[nodiscard]] QUuid mediaItemID() const { return m_item.id; }
    [[nodiscard]] const KQMediaItem &mediaItem() const { return m_item; }
    [[nodiscard]] KQMediaView *mediaView() const { return m_view; }
    [[nodiscard]] QSizeF aspectRatio() const { return m_aspectRatio; }
    // Restores the frame kept for the item, if any; whether one was restored.
    bool restoreFrame();

    static constexpr int resizeMilliseconds = 250;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sizeChanged(const QSizeF &size);
    void applySize(const QRect &frame, const QSizeF &size);
    void saveFrame() const;
    [[nodiscard]] QString frameKey() const;

    KQMediaItem m_item;
    KQMediaView *m_view = nullptr;
    QSizeF m_aspectRatio;
    QPropertyAnimation *m_resize = nullptr;
};

} // namespace Vorlet::Media
