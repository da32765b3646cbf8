#pragma once

#include <QUuid>
#include <QWidget>

namespace Vorlet::Media {

class KQMediaViewControlBackgroundView;
class KQMediaViewControlFader;

// The round close control 16 points from the top left corner of a viewer page; a click posts
// the item's closed notice once.
class KQMediaViewControlCloseView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewControlCloseView)

public:
    KQMediaViewControlCloseView(const QUuid &id, QWidget *parent);
    void postClosedNotification();
    void showThenAutoHide();
    [[nodiscard]] KQMediaViewControlFader *fader() const { return m_fader; }
    [[nodiscard]] KQMediaViewControlBackgroundView *button() const { return m_button; }

private:
    QUuid m_id;
    KQMediaViewControlBackgroundView *m_button = nullptr;
    KQMediaViewControlFader *m_fader = nullptr;
};

} // namespace Vorlet::Media
