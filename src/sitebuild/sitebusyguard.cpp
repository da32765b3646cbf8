/*
 * Keeps one count per site id, shared by the guards alive, so overlapping guards raise and lower
 * the busy flag once.
 */
#include "sitebusyguard.h"

#include <model/myvorletmodel.h>

#include <QHash>

namespace Vorlet::Render {

// Guards alive per site; touched on the GUI thread only.
static QHash<QUuid, int> &busyCounts()
{
    static QHash<QUuid, int> counts;
    return counts;
}

SiteBusyGuard::SiteBusyGuard(Model::MyVorletModel &site, std::function<void()> updateStatus)
    : m_site(&site), m_id(site.id()), m_updateStatus(std::move(updateStatus))
{
    if (busyCounts()[m_id]++ == 0) {
        site.setRebuilding(true);
        if (m_updateStatus)
            m_updateStatus();
    }
}

SiteBusyGuard::~SiteBusyGuard()
{
    if (--busyCounts()[m_id] > 0)
        return;
    busyCounts().remove(m_id);
    // The site may be deleted before its guard: the QPointer is then null, and the recount still
    // runs.
    if (m_site)
        m_site->setRebuilding(false);
    if (m_updateStatus)
        m_updateStatus();
}

} // namespace Vorlet::Render
