/*
 * Drives a control's opacity from two sources: a timed fade after showThenAutoHide(), and pointer
 * notices for one item id, which switch it at once. Both act on the same opacity effect, so each
 * stops a running fade before setting a value.
 */
#include "kqmediaviewcontrolfader.h"

#include "medianotifications.h"

#include <model/notificationcenter.h>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace Vorlet::Media {

KQMediaViewControlFader::KQMediaViewControlFader(const QUuid &id, QWidget *control)
    : QObject(control)
    , m_effect(new QGraphicsOpacityEffect(control))
    , m_fade(new QPropertyAnimation(m_effect, "opacity", this))
{
    // The control starts out invisible until it is shown or the pointer enters.
    m_effect->setOpacity(0);
    control->setGraphicsEffect(m_effect);
    m_fade->setDuration(250);
    m_fade->setEndValue(0.0);
    const QString entered = MediaNotifications::mouseEntered(id);
    const QString exited = MediaNotifications::mouseExited(id);
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this, entered, exited](const QString &name) {
                // Queued, so the opacity changes on a later event-loop turn rather than inside the
                // poster's call.
                if (name == entered)
                    QMetaObject::invokeMethod(this, [this] { setHover(true); }, Qt::QueuedConnection);
                else if (name == exited)
                    QMetaObject::invokeMethod(this, [this] { setHover(false); }, Qt::QueuedConnection);
            });
}

double KQMediaViewControlFader::opacity() const
{
    return m_effect->opacity();
}

void KQMediaViewControlFader::showThenAutoHide()
{
    m_fade->stop();
    m_effect->setOpacity(1);
    QTimer::singleShot(autoHideMilliseconds, this, [this] {
        // Hover is tested when the timer fires, not when it is set: a pointer that entered within
        // the 1.5 s keeps the control shown.
        if (!m_hover) {
            m_fade->setStartValue(m_effect->opacity());
            m_fade->start();
        }
    });
}

void KQMediaViewControlFader::setHover(bool hover)
{
    // A repeated notice changes nothing, so a second exit does not cut short a fade in progress.
    if (m_hover == hover)
        return;
    m_hover = hover;
    updateOpacity();
}

void KQMediaViewControlFader::updateOpacity()
{
    m_fade->stop();
    m_effect->setOpacity(m_hover ? 1 : 0);
}

} // namespace Vorlet::Media
