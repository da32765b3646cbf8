#include "vorletdirectorymonitor.h"

#include <QDirIterator>
#include <QFileInfo>

namespace Vorlet::Folders {

// inotify watches are a limited resource of the user.
static constexpr int maximumWatchedFolders = 8000;

VorletDirectoryMonitor::VorletDirectoryMonitor(QString directory, std::function<void()> directoryDidChange,
                                               QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_directoryDidChange(std::move(directoryDidChange))
{
    m_latency.setSingleShot(true);
    m_latency.setInterval(latencyMilliseconds);
    connect(&m_latency, &QTimer::timeout, this, &VorletDirectoryMonitor::deliver);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &VorletDirectoryMonitor::changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &VorletDirectoryMonitor::changed);
}

bool VorletDirectoryMonitor::start()
{
    stop();
    if (!QFileInfo(m_directory).isDir())
        return false;
    m_running = true;
    watchTree();
    return !m_watcher.directories().isEmpty();
}

void VorletDirectoryMonitor::stop()
{
    m_running = false;
    m_latency.stop();
    m_pending.clear();
    if (const QStringList watched = m_watcher.directories() + m_watcher.files(); !watched.isEmpty())
        m_watcher.removePaths(watched);
}

void VorletDirectoryMonitor::watchTree()
{
    QStringList folders{m_directory};
    QDirIterator it(m_directory, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && folders.size() < maximumWatchedFolders) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            folders.append(path);
    }
    QStringList fresh;
    const QStringList watched = m_watcher.directories();
    for (const QString &folder : std::as_const(folders)) {
        if (!watched.contains(folder))
            fresh.append(folder);
    }
    if (!fresh.isEmpty())
        m_watcher.addPaths(fresh);
}

void VorletDirectoryMonitor::changed(const QString &path)
{
    if (!m_running)
        return;
    m_pending.append(path);
    if (!m_latency.isActive())
        m_latency.start();
}

void VorletDirectoryMonitor::deliver()
{
    const QStringList batch = std::exchange(m_pending, {});
    watchTree(); // folders made meanwhile are watched from now on
    handleEvents(batch);
}

void VorletDirectoryMonitor::handleEvents(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path == m_lastProcessedPath)
            continue;
        if (m_directoryDidChange)
            m_directoryDidChange();
        m_lastProcessedPath = path;
    }
}

} // namespace Vorlet::Folders
