/*
 * Runs the store's start-up in order: setting defaults, library load, selection or alert, timers,
 * then the loaded signal.
 */
#include "storestartup.h"

#include "storealerts.h"
#include "vorletstore.h"

#include <QPointer>
#include <QSettings>

namespace Vorlet::Store {

void StoreStartUp::begin()
{
    writeSettingDefaults();
    run();
}

void StoreStartUp::writeSettingDefaults()
{
    QSettings settings;
    if (!settings.contains(VorletStore::publicGatewayIndexKey))
        settings.setValue(VorletStore::publicGatewayIndexKey, 0);
    if (!settings.contains(VorletStore::ethereumChainIdKey))
        settings.setValue(VorletStore::ethereumChainIdKey, 1);
}

QCoro::Task<> StoreStartUp::run()
{
    // This object is a member of the store, so none of its members may be touched once the store
    // is gone.
    QPointer<VorletStore> self(&m_store);
    auto loading = m_store.load();
    const Result<> result = co_await std::move(loading);
    if (!self)
        co_return;
    if (result)
        m_store.restoreSelection();
    else
        m_alerts.showLibraryUnavailable(result.error());
    m_store.startTimers();
    // Set before the signal, so a slot asking isLoaded() gets true.
    m_isLoaded = true;
    Q_EMIT m_store.loaded();
}

} // namespace Vorlet::Store
