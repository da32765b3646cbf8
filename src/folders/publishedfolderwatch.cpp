/*
 * Works out which published folders have changed since their last publish. Monitors, run only
 * while automatic publishing is on, write the time of a change to the settings. While somebody
 * subscribes to the timer, a scan on the thread pool combines those times with a look at the disk;
 * without subscribers the times alone decide. Both ways update one set of changed ids and signal
 * only when it differs. A scan in progress is never doubled: further requests set a flag that
 * starts one more scan at its end.
 */
#include "publishedfolderwatch.h"

#include "folderchangescan.h"
#include "storesupport.h"
#include "vorletpublishedservicemonitor.h"

#include <platform/poolwork.h>

#include <QDateTime>
#include <QFutureWatcher>
#include <QSettings>

#include <algorithm>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::describe;
using StoreSupport::settingsKey;

PublishedFolderWatch::PublishedFolderWatch(const QList<VorletPublishedFolder> &folders, QObject *parent)
    : QObject(parent)
    , m_folders(folders)
    , m_autoPublish(QSettings().value(QString::fromLatin1(autoPublishKey), false).toBool())
{
    // Every ten seconds, but only once subscribeTimer has started the timer.
    m_timer.setInterval(10'000);
    connect(&m_timer, &QTimer::timeout, this, [this] { refreshChangedFoldersWhenWatched(); });
}

// Defined here, where the monitor type is complete, as destroying the owned monitors requires.
PublishedFolderWatch::~PublishedFolderWatch() = default;

// Returns whether the setting changed. Monitors are not touched: restartMonitors has to be called
// for the new value to take effect on them.
bool PublishedFolderWatch::setAutoPublish(bool on)
{
    if (on == m_autoPublish)
        return false;
    m_autoPublish = on;
    QSettings().setValue(QString::fromLatin1(autoPublishKey), on);
    return true;
}

void PublishedFolderWatch::restartMonitors()
{
    if (!m_autoPublish) {
        for (const auto &monitor : m_monitors)
            monitor->stop();
        m_monitors.clear();
        return;
    }
    // Adds the monitors that are lacking and leaves running ones alone, so repeated calls are
    // harmless. A monitor whose folder has left the list is taken out by removeMonitor, not here.
    for (const VorletPublishedFolder &entry : m_folders) {
        // Matched by the folder's id: a monitor's address is where the bookmark now leads.
        const bool watched = std::any_of(m_monitors.begin(), m_monitors.end(),
                                         [&entry](const auto &monitor) { return monitor->folderID() == entry.id; });
        if (watched)
            continue;
        auto monitor = std::make_unique<VorletPublishedServiceMonitor>(
            entry.url, entry.id, [this](const QUuid &id) { handleContentChange(id); });
        // A monitor that does not start is not stored, so the next call tries that folder again.
        if (const Result<> started = monitor->start(); !started) {
            qInfo().noquote() << u"failed to start monitoring at: "_s + entry.url.toString() + u", error: "_s
                    + describe(started.error());
            continue;
        }
        qInfo().noquote() << u"start monitoring folder: "_s + monitor->url().toString();
        m_monitors.push_back(std::move(monitor));
    }
}

void PublishedFolderWatch::removeMonitor(const QUuid &folderID)
{
    std::erase_if(m_monitors, [&folderID](const auto &monitor) { return monitor->folderID() == folderID; });
}

void PublishedFolderWatch::handleContentChange(const QUuid &folderID)
{
    const auto entry = std::find_if(m_folders.begin(), m_folders.end(),
                                    [&folderID](const VorletPublishedFolder &folder) { return folder.id == folderID; });
    // A notice may still arrive for a folder that has left the list; returning here keeps it from
    // leaving a settings entry behind.
    if (entry == m_folders.end())
        return;
    const QString pending = settingsKey(pendingPrefix, entry->keyName());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSettings().setValue(pending, now);
    qInfo().noquote() << u"content changed at: "_s + entry->url.toString() + u", scheduled a pending publishing: "_s
            + pending + u" at "_s + QString::number(now);
    refreshChangedFoldersWhenWatched();
}

void PublishedFolderWatch::subscribeTimer()
{
    // Only the step from 0 to 1 starts the timer; a second subscriber just raises the count to 2.
    // The first scan runs at once instead of after the first interval.
    if (m_timerSubscribers++ > 0)
        return;
    m_timer.start();
    refreshChangedFolders();
}

void PublishedFolderWatch::unsubscribeTimer()
{
    // With two subscribers the first call lowers the count to 1 and the timer runs on; the second
    // reaches 0 and stops it. A surplus call at 0 changes nothing.
    if (m_timerSubscribers == 0 || --m_timerSubscribers > 0)
        return;
    m_timer.stop();
}

void PublishedFolderWatch::refreshChangedFoldersWhenWatched()
{
    if (m_timerSubscribers > 0) {
        refreshChangedFolders();
        return;
    }
    // The running scan will replace the set when it ends, so a result worked out now would be
    // overwritten; another scan is asked for instead.
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    // Nobody watches: what the monitors saw after each folder's publish, nothing read from disk.
    QSet<QUuid> changed;
    for (const VorletPublishedFolder &entry : m_folders) {
        if (!entry.published)
            continue;
        const qint64 pending = QSettings().value(settingsKey(pendingPrefix, entry.keyName()), 0).toLongLong();
        // Compared in whole seconds and strictly: with a publish at 100, a change noted at 100
        // does not count and one at 101 does. Without an entry the value is 0.
        if (pending > entry.published->toSecsSinceEpoch())
            changed.insert(entry.id);
    }
    if (changed != m_changedFolders) {
        m_changedFolders = std::move(changed);
        Q_EMIT changedFoldersChanged();
    }
}

void PublishedFolderWatch::refreshChangedFolders()
{
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    // Holds copies of what a scan needs, so the pool thread touches neither the folder list nor
    // the settings.
    struct Look
    {
        QUuid id;
        QString path;
        QDateTime published;
        bool seenByMonitor = false;
    };
    QList<Look> looks;
    for (const VorletPublishedFolder &entry : m_folders) {
        // A folder never published has no time to compare with and is not reported as changed.
        if (!entry.published)
            continue;
        const qint64 pending = QSettings().value(settingsKey(pendingPrefix, entry.keyName()), 0).toLongLong();
        looks.append(Look{entry.id, entry.url.toLocalFile(), *entry.published,
                          pending > entry.published->toSecsSinceEpoch()});
    }
    m_scanning = true;
    // A child of this object, which is also the connection's context: if the object goes first,
    // the handler does not run.
    auto *watcher = new PoolWork::Watcher<QSet<QUuid>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_scanning = false;
        QSet<QUuid> changed = watcher->result();
        // `changedFoldersScanned` follows only a disk scan that altered the set, not one that
        // found the same ids.
        if (changed != m_changedFolders) {
            m_changedFolders = std::move(changed);
            Q_EMIT changedFoldersChanged();
            Q_EMIT changedFoldersScanned();
        }
        // The flag is cleared before the new scan starts. Three requests during one scan therefore
        // lead to a single further scan.
        if (std::exchange(m_scanAgain, false))
            refreshChangedFolders();
    });
    // Set after the connection is made, so that a quick finish is not missed. A folder a monitor
    // has already reported skips the look at the disk.
    watcher->setFuture(PoolWork::run([looks] {
        QSet<QUuid> changed;
        for (const Look &look : looks) {
            if (look.seenByMonitor || FolderChangeScan::changedSince(look.path, look.published))
                changed.insert(look.id);
        }
        return changed;
    }));
}

} // namespace Vorlet::Folders
