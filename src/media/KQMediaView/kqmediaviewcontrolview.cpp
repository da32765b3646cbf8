/*
 * Turns button clicks and arrow keys into requests for a page index. It does not change its own
 * index: moveIndex() emits indexRequested, and whoever shows the page must report back through
 * setCurrentIndex(), or the next step starts from the old page.
 */
#include "kqmediaviewcontrolview.h"

#include "kqmediaviewcontrolbackgroundview.h"
#include "kqmediaviewcontrolfader.h"

#include <QShortcut>

namespace Vorlet::Media {

KQMediaViewControlView::KQMediaViewControlView(const QUuid &id, int count, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
    , m_previous(new KQMediaViewControlBackgroundView(KQMediaViewControlBackgroundView::Type::Previous, this))
    , m_next(new KQMediaViewControlBackgroundView(KQMediaViewControlBackgroundView::Type::Next, this))
    , m_fader(new KQMediaViewControlFader(id, this))
{
    setObjectName(QStringLiteral("KQMediaViewControlView"));
    connect(m_previous, &KQMediaViewControlBackgroundView::clicked, this, [this] { moveIndex(-1); });
    connect(m_next, &KQMediaViewControlBackgroundView::clicked, this, [this] { moveIndex(+1); });
    // The shortcuts belong to the parent, which must not be null, and work wherever focus is in
    // its window.
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), parent, nullptr, nullptr, Qt::WindowShortcut);
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), parent, nullptr, nullptr, Qt::WindowShortcut);
    connect(left, &QShortcut::activated, this, [this] { moveIndex(-1); });
    connect(right, &QShortcut::activated, this, [this] { moveIndex(+1); });
}

void KQMediaViewControlView::moveIndex(int offset)
{
    // The target is fixed now, while wrapping and the signal wait for the queued call. With 3
    // pages, +1 from index 2 gives 3 and wraps to 0; -1 from index 0 gives -1 and wraps to 2.
    const int wanted = m_currentIndex + offset;
    QMetaObject::invokeMethod(
        this,
        [this, wanted] {
            if (m_count <= 0)
                return;
            Q_EMIT indexRequested(wanted >= m_count ? 0 : wanted < 0 ? m_count - 1 : wanted);
        },
        Qt::QueuedConnection);
}

void KQMediaViewControlView::showThenAutoHide()
{
    m_fader->showThenAutoHide();
}

void KQMediaViewControlView::resizeEvent(QResizeEvent *)
{
    const int margin = 16;
    // Both offsets allow for the 2 spare pixels around each disc. At width 400 the next button
    // starts at 338 and its disc ends at 384, 16 from the edge.
    m_previous->move(margin - 2, (height() - m_previous->height()) / 2);
    m_next->move(width() - margin + 2 - m_next->width(), (height() - m_next->height()) / 2);
    // The mask follows the button positions, so it is rebuilt at every resize.
    setMask(QRegion(m_previous->geometry()) + QRegion(m_next->geometry()));
}

} // namespace Vorlet::Media
