#pragma once

#include <QCoroTask>

namespace Vorlet::Store {

class StoreAlerts;
class VorletStore;

// The store's start-up: the two setting defaults written, the library loaded on workers, then
// the saved selection restored (or the reason the library cannot be read shown in the alert)
// and the three periodic jobs started; the store's loaded() follows.
class StoreStartUp final
{
    Q_DISABLE_COPY_MOVE(StoreStartUp)
public:
    StoreStartUp(VorletStore &store, StoreAlerts &alerts) : m_store(store), m_alerts(alerts) {}

    // Writes the defaults, then starts the rest of the start-up.
    void begin();
    // The first library load has ended (also when it failed).
    bool isLoaded() const { return m_isLoaded; }

private:
    static void writeSettingDefaults();
    QCoro::Task<> run();

    VorletStore &m_store;
    StoreAlerts &m_alerts;
    bool m_isLoaded = false;
};

} // namespace Vorlet::Store
