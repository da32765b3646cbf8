#pragma once

#include <platform/result.h>

namespace Vorlet::Store {

class VorletStore;

// The alerts the store raises of its own accord, about its library: one that cannot be read at
// start-up, and the items a load left out, listed once per run (later loads only log them).
class StoreAlerts final
{
    Q_DISABLE_COPY_MOVE(StoreAlerts)
public:
    explicit StoreAlerts(VorletStore &store) : m_store(store) {}

    void showLibraryUnavailable(const Error &error);
    void showLoadProblems();

private:
    VorletStore &m_store;
    bool m_loadProblemsShown = false;
};

} // namespace Vorlet::Store
