#include "vorletpublishedservicemonitor.h"

#include "folderbookmark.h"
#include "tr.h"
#include "vorletdirectorymonitor.h"
#include "vorletpublishedservicestore.h"

namespace Vorlet::Folders {

VorletPublishedServiceMonitor::VorletPublishedServiceMonitor(QUrl url, QUuid folderID,
                                                             std::function<void(const QUuid &)> changed)
    : m_url(std::move(url))
    , m_folderID(folderID)
    , m_changed(std::move(changed))
{
}

VorletPublishedServiceMonitor::~VorletPublishedServiceMonitor()
{
    stop();
}

Result<> VorletPublishedServiceMonitor::start()
{
    stop();
    const Result<QString> resolved = VorletPublishedServiceStore::resolveBookmark(m_folderID, /*renew*/ false, m_url);
    if (!resolved)
        return fail(resolved.error());
    m_url = QUrl::fromLocalFile(*resolved);
    if (Result<> access = FolderBookmark::startAccess(*resolved); !access)
        return access;
    const QUuid id = m_folderID;
    auto monitor = std::make_unique<VorletDirectoryMonitor>(*resolved, [this, id] {
        if (m_changed)
            m_changed(id);
    });
    if (Result<> started = monitor->start(); !started)
        return started;
    m_monitor = std::move(monitor);
    return {};
}

void VorletPublishedServiceMonitor::stop()
{
    if (m_monitor)
        m_monitor->stop();
    m_monitor.reset();
}

} // namespace Vorlet::Folders
