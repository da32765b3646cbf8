#include "vorletpublishedservicemonitor.h"

#include "folderbookmark.h"
#include "folderchangescan.h"
#include "tr.h"
#include "publishedfolderlist.h"
#include "vorletdirectorymonitor.h"

#include <platform/poolhandoff.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace Vorlet::Folders {

static Q_LOGGING_CATEGORY(lcServiceMonitor, "VorletPublishedServiceMonitor")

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
    const Result<QString> resolved = PublishedFolderList::resolveBookmark(m_folderID, /*renew*/ false, m_url);
    if (!resolved)
        return fail(resolved.error());
    m_url = QUrl::fromLocalFile(*resolved);
    if (Result<> access = FolderBookmark::startAccess(*resolved); !access)
        return access;
    if (!QFileInfo(*resolved).isDir())
        return fail(ErrorCode::NotFound, Tr::tr("The folder cannot be found."), *resolved);

    m_relay = std::make_unique<QObject>();
    QPointer<QObject> relay = m_relay.get();
    const QUuid id = m_folderID;
    const std::function<void(const QUuid &)> changed = m_changed;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("folder watch"));
    // Made here, handed to the thread before it runs anything, and started there.
    m_monitor = new VorletDirectoryMonitor(*resolved, [relay, changed, id] {
        if (relay)
            PoolWork::post(relay.data(), [changed, id] {
                if (changed)
                    changed(id);
            });
    });
    m_monitor->moveToThread(m_thread.get());
    m_thread->start();
    // What changes before the watch is up is found by the times in the tree; the file system's
    // clock may lag a few milliseconds behind this one.
    const QDateTime since = QDateTime::currentDateTimeUtc().addMSecs(-20);
    PoolWork::post(m_monitor, [monitor = m_monitor, path = *resolved, since] {
        if (const Result<> started = monitor->start(); !started)
            qCInfo(lcServiceMonitor).noquote() << "Cannot watch" << path << "-" << started.error().message
                                               << started.error().detail;
        else if (FolderChangeScan::changedSince(path, since))
            monitor->handleEvents({path});
    });
    return {};
}

void VorletPublishedServiceMonitor::stop()
{
    if (m_monitor) {
        // Gone on its own thread as that ends (a deferred deletion is run at a thread's end).
        std::exchange(m_monitor, nullptr)->deleteLater();
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }
    m_relay.reset();
}

} // namespace Vorlet::Folders
