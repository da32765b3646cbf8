#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace Vorlet {

// Wakes one waiter exactly once, however often it is fired before the waiter resumes.
class WakeOnce final : public QObject
{
    Q_OBJECT
public:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        Q_EMIT woken();
    }
    [[nodiscard]] bool fired() const { return m_fired; }

Q_SIGNALS:
    void woken();

private:
    bool m_fired = false;
};

// Waits for the next emission of `signal` of `sender` (same thread), or until `timeout`; gives
// whether the signal came. The waiter resumes from the event loop, once: a signal that many
// waiters share, or that fires again before the waiter has run, wakes each of them one time
// only, where a wait straight on the signal would be resumed again after it has moved on.
template<typename Sender, typename Signal>
QCoro::Task<bool> nextEmission(Sender *sender, Signal signal,
                               std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    const auto wake = std::make_unique<WakeOnce>();
    WakeOnce *raw = wake.get();
    QObject::connect(sender, signal, raw, [raw] { raw->fire(); });
    if (timeout)
        co_await qCoro(raw, &WakeOnce::woken, *timeout);
    else
        co_await qCoro(raw, &WakeOnce::woken);
    co_return raw->fired();
}

} // namespace Vorlet
