#include "vorletdirectorymonitor.h"

#include "tr.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Folders {

static constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
        | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

VorletDirectoryMonitor::VorletDirectoryMonitor(QString directory, std::function<void()> directoryDidChange,
                                               QObject *parent)
    : QObject(parent)
    , m_directory(QFileInfo(directory).absoluteFilePath())
    , m_directoryDidChange(std::move(directoryDidChange))
{
    while (m_directory.size() > 1 && m_directory.endsWith(u'/'))
        m_directory.chop(1);
    m_latency.setSingleShot(true);
    m_latency.setInterval(latencyMilliseconds);
    connect(&m_latency, &QTimer::timeout, this, &VorletDirectoryMonitor::deliver);
}

VorletDirectoryMonitor::~VorletDirectoryMonitor()
{
    stop();
}

Result<> VorletDirectoryMonitor::start()
{
    stop();
    const QFileInfo root(m_directory);
    if (!root.isDir())
        return fail(ErrorCode::NotFound, Tr::tr("The folder cannot be found."), m_directory);
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return fail(ErrorCode::Io, Tr::tr("The folder cannot be watched."),
                    u"inotify_init1: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    if (!watchTree(m_directory) || m_paths.isEmpty()) {
        const int error = errno;
        stop();
        return fail(ErrorCode::Io, Tr::tr("The folder cannot be watched."),
                    m_directory + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &VorletDirectoryMonitor::readEvents);
    return {};
}

void VorletDirectoryMonitor::stop()
{
    m_latency.stop();
    m_pending.clear();
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch with it
    m_fd = -1;
    m_paths.clear();
}

bool VorletDirectoryMonitor::watchTree(const QString &folder)
{
    QStringList folders{folder};
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && m_paths.size() + folders.size() < maximumWatchedFolders)
        folders.append(it.next());
    for (const QString &path : std::as_const(folders)) {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), watchMask);
        if (wd >= 0) {
            m_paths.insert(wd, path);
            continue;
        }
        if (errno == ENOSPC || errno == ENOMEM)
            return false;
        // A folder gone or unreadable meanwhile is simply not watched.
    }
    return true;
}

void VorletDirectoryMonitor::rewatchTree()
{
    const QHash<int, QString> before = std::exchange(m_paths, {});
    watchTree(m_directory);
    QSet<int> current;
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it)
        current.insert(it.key());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!current.contains(it.key()))
            inotify_rm_watch(m_fd, it.key());
    }
}

void VorletDirectoryMonitor::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool foldersMoved = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: the tree as a whole changed.
                changed(m_directory);
                foldersMoved = true;
                continue;
            }
            const auto folder = m_paths.constFind(event->wd);
            if (folder == m_paths.cend())
                continue;
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            const QString path = name.isEmpty() ? *folder : *folder + u'/' + name;
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_CREATE)
                    watchTree(path);
                else if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO))
                    foldersMoved = true;
            }
            if (event->mask & IN_MOVE_SELF)
                foldersMoved = true;
            changed(path);
        }
    }
    if (foldersMoved)
        rewatchTree();
}

void VorletDirectoryMonitor::changed(const QString &path)
{
    if (!isRunning())
        return;
    m_pending.append(path);
    if (!m_latency.isActive())
        m_latency.start();
}

void VorletDirectoryMonitor::deliver()
{
    handleEvents(std::exchange(m_pending, {}));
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
