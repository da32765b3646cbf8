#pragma once

#include <QObject>
#include <QUuid>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

namespace Vorlet::Media {

// The show-and-hide rule both viewer controls share: shown when they come on screen, faded
// out 1.5 s later unless the pointer is in the window, shown at once while the pointer is in
// the window and hidden at once when it leaves. It listens to its item's pointer notices only.
class KQMediaViewControlFader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewControlFader)

public:
    KQMediaViewControlFader(const QUuid &id, QWidget *control);
    [[nodiscard]] bool isHover() const { return m_hover; }
    [[nodiscard]] double opacity() const;
    // Shows the control and schedules the fade.
    void showThenAutoHide();

    static constexpr int autoHideMilliseconds = 1500;

private:
    void setHover(bool hover);
    void updateOpacity();

    bool m_hover = false;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace Vorlet::Media
