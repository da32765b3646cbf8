#pragma once

#include <QSet>
#include <QUuid>

namespace Vorlet::Store {

// The sites one periodic job is working on right now. A run skips a site that an earlier run
// of the same job still works on, so two runs never change one site's files at once.
class SiteInFlight final
{
public:
    // True, and the site counts as busy, when it was not busy; false otherwise.
    [[nodiscard]] bool begin(const QUuid &site) {
        if (m_sites.contains(site))
            return false;
        m_sites.insert(site);
        return true;
    }
    void end(const QUuid &site) { m_sites.remove(site); }
    bool contains(const QUuid &site) const { return m_sites.contains(site); }
    qsizetype size() const { return m_sites.size(); }

private:
    QSet<QUuid> m_sites;
};

} // namespace Vorlet::Store
