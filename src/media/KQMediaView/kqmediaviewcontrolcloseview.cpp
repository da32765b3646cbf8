/*
 * Wraps one close button in a widget just large enough to reach it from the corner, and turns its
 * click into a notification built from the item's id, which also keys the fader.
 */
#include "kqmediaviewcontrolcloseview.h"

#include "kqmediaviewcontrolbackgroundview.h"
#include "kqmediaviewcontrolfader.h"
#include "medianotifications.h"

#include <model/notificationcenter.h>

namespace Vorlet::Media {

KQMediaViewControlCloseView::KQMediaViewControlCloseView(const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_button(new KQMediaViewControlBackgroundView(KQMediaViewControlBackgroundView::Type::Close, this))
    , m_fader(new KQMediaViewControlFader(id, this))
{
    setObjectName(QStringLiteral("KQMediaViewControlCloseView"));
    const int margin = 16;
    // The disc sits 2 pixels inside the button, so 14 here puts it at 16.
    m_button->move(margin - 2, margin - 2);
    // bottomRight() is the last pixel inside the rectangle, hence the + 1: 14 + 32 gives a side of
    // 46.
    setFixedSize(m_button->geometry().bottomRight().x() + 1, m_button->geometry().bottomRight().y() + 1);
    // Cuts away the empty strip above and to the left, so clicks there reach the page.
    setMask(QRegion(m_button->geometry()));
    connect(m_button, &KQMediaViewControlBackgroundView::clicked, this,
            &KQMediaViewControlCloseView::postClosedNotification);
}

void KQMediaViewControlCloseView::postClosedNotification()
{
    Model::NotificationCenter::instance().post(MediaNotifications::closed(m_id));
}

void KQMediaViewControlCloseView::showThenAutoHide()
{
    m_fader->showThenAutoHide();
}

} // namespace Vorlet::Media
