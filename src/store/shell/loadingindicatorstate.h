#pragma once

#include <QObject>
#include <QString>

namespace Vorlet::Store {

class IndicatorTimer;

// The publishing indicator's hourglass: which of its three symbols shows, stepping once per
// tick of the shared indicator timer. Subscribed to the timer for as long as it lives, so an
// indicator made anew starts over with the bottom-half symbol.
class LoadingIndicatorState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingIndicatorState)
    Q_PROPERTY(int tick READ tick NOTIFY iconChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY iconChanged)
public:
    static inline const QString bottomHalfFilled = QStringLiteral("hourglass.bottomhalf.filled");
    static inline const QString plain = QStringLiteral("hourglass");
    static inline const QString topHalfFilled = QStringLiteral("hourglass.tophalf.filled");

    explicit LoadingIndicatorState(IndicatorTimer &timer, QObject *parent = nullptr);
    ~LoadingIndicatorState() override;

    int tick() const { return m_tick; }
    QString icon() const { return m_icon; }
    // One timer event: the symbol for the current tick, then the tick moves on (0, 1, 2, 0...).
    void step();

Q_SIGNALS:
    void iconChanged();

private:
    IndicatorTimer &m_timer;
    int m_tick = 0;
    QString m_icon = bottomHalfFilled;
};

} // namespace Vorlet::Store
