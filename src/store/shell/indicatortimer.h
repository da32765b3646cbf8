#pragma once

#include <QObject>
#include <QTimer>

namespace Vorlet::Store {

// The loading indicators' shared clock: one repeating 1.25 s timer (0.25 s tolerance, so a
// coarse timer) on the thread that made it, running only while at least one indicator is
// subscribed, so every indicator on screen steps at the same moments.
class IndicatorTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndicatorTimer)
public:
    static constexpr int intervalMs = 1250;
    static constexpr int toleranceMs = 250;

    explicit IndicatorTimer(QObject *parent = nullptr);

    // Starts the timer with the first subscriber and stops it when the last one leaves.
    void subscribe();
    void unsubscribe();
    int subscribers() const { return m_subscribers; }
    bool isActive() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }

Q_SIGNALS:
    void tick();

private:
    QTimer m_timer;
    int m_subscribers = 0;
};

} // namespace Vorlet::Store
