#pragma once

#include <QUuid>
#include <QWidget>

namespace Vorlet::Media {

class KQMediaViewControlBackgroundView;
class KQMediaViewControlFader;

// The paging control laid over a viewer page: round previous and next buttons 16 points in
// from the left and right edges, and the Left and Right Arrow keys. Paging wraps around at both
// ends. Only the buttons take the pointer; the rest of the page stays reachable.
class KQMediaViewControlView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaViewControlView)

public:
    KQMediaViewControlView(const QUuid &id, int count, QWidget *parent);

    void setCurrentIndex(int index) { m_currentIndex = index; }
    // Pages by -1 or +1 from the current index (on the next event-loop turn).
    void moveIndex(int offset);
    void showThenAutoHide();
    [[nodiscard]] KQMediaViewControlFader *fader() const { return m_fader; }
    [[nodiscard]] KQMediaViewControlBackgroundView *previousButton() const { return m_previous; }
    [[nodiscard]] KQMediaViewControlBackgroundView *nextButton() const { return m_next; }

Q_SIGNALS:
    void indexRequested(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_count;
    int m_currentIndex = 0;
    KQMediaViewControlBackgroundView *m_previous = nullptr;
    KQMediaViewControlBackgroundView *m_next = nullptr;
    KQMediaViewControlFader *m_fader = nullptr;
};

} // namespace Vorlet::Media
