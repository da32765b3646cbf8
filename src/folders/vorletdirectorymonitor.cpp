/*
 * Turns inotify events for a directory tree into few callbacks, gathered over one-second periods.
 * start() sets the watches, then a socket notifier calls readEvents(), which sorts the events and
 * hands their paths to changed() and note(). The period's state is kept in m_pendingNotice,
 * m_newFolders and m_rewatch until the m_latency timer runs deliver(), which brings the watches up
 * to date and then calls back. m_paths is the only way from a watch descriptor to a path, and a
 * root missing from it means that the folder can no longer be watched.
 */
#include "vorletdirectorymonitor.h"

#include "tr.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Folders {

static Q_LOGGING_CATEGORY(lcMonitor, "VorletDirectoryMonitor")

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
    // Its timers go with it when it moves to another thread.
    m_latency.setParent(this);
    m_resume.setParent(this);
    m_latency.setSingleShot(true);
    m_latency.setInterval(latencyMilliseconds);
    connect(&m_latency, &QTimer::timeout, this, &VorletDirectoryMonitor::deliver);
    m_resume.setSingleShot(true);
    m_resume.setInterval(readPauseMilliseconds);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

VorletDirectoryMonitor::~VorletDirectoryMonitor()
{
    stop();
}

static QString tooManyFolders()
{
    return Tr::tr("The folder holds more subfolders than can be watched (at most %1).")
        .arg(VorletDirectoryMonitor::maximumWatchedFolders);
}

Result<> VorletDirectoryMonitor::start()
{
    stop();
    const QFileInfo root(m_directory);
    if (!root.isDir())
        return fail(ErrorCode::NotFound, Tr::tr("The folder cannot be found."), m_directory);
    // readEvents() reads until nothing is left, and without IN_NONBLOCK that last read would block
    // the thread.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return fail(ErrorCode::Io, Tr::tr("The folder cannot be watched."),
                    u"inotify_init1: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    // OverLimit has two causes: ENOSPC or ENOMEM from the kernel, or the folder bound, which sets
    // neither. errno is cleared against an older value and copied before stop() can change it.
    errno = 0;
    const Watched watched = watchTree(m_directory);
    const int error = errno;
    if (watched == Watched::OverLimit) {
        const qsizetype count = m_paths.size();
        stop();
        return fail(ErrorCode::Io, tooManyFolders(),
                    m_directory + u": "_s + QString::number(count) + u" folders watched, then "_s
                        + (error == ENOSPC || error == ENOMEM ? QString::fromLocal8Bit(std::strerror(error))
                                                              : u"the bound"_s));
    }
    // watchTree() passes over folders it cannot watch, even the root, and m_rootWatch is then
    // still -1, which is no key of m_paths.
    if (!m_paths.contains(m_rootWatch)) {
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
    m_resume.stop();
    m_pendingNotice = false;
    m_rewatch = false;
    m_newFolders.clear();
    // The notifier goes before the descriptor is closed, so it never polls a closed or reused one.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch with it
    m_fd = -1;
    m_rootWatch = -1;
    m_paths.clear();
}

void VorletDirectoryMonitor::stopBecause(const QString &reason)
{
    qCWarning(lcMonitor).noquote() << "Stopped watching" << m_directory << "-" << reason;
    stop();
    // The folder did change; whoever listens looks again. Nothing of this object is used after.
    if (m_directoryDidChange)
        m_directoryDidChange();
}

VorletDirectoryMonitor::Watched VorletDirectoryMonitor::watchTree(const QString &folder)
{
    QStringList folders{folder};
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The list already holds the top folder: from an empty m_paths, 8000 folders in all pass
        // and the next gives OverLimit before any watch is added.
        if (m_paths.size() + folders.size() >= maximumWatchedFolders)
            return Watched::OverLimit;
        folders.append(it.next());
    }
    for (const QString &path : std::as_const(folders)) {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), watchMask);
        if (wd >= 0) {
            // inotify returns the same descriptor for a folder already watched, so a renamed
            // folder gets its new path here, not a second entry.
            m_paths.insert(wd, path);
            if (path == m_directory)
                m_rootWatch = wd;
            continue;
        }
        if (errno == ENOSPC || errno == ENOMEM)
            return Watched::OverLimit;
        // A folder gone or unreadable meanwhile is simply not watched.
    }
    return Watched::Whole;
}

VorletDirectoryMonitor::Watched VorletDirectoryMonitor::rewatchTree()
{
    // m_paths is emptied first, or the bound would count the tree twice: 5000 watched folders and
    // 5000 found again would pass 8000. Old descriptors that the new walk does not bring back
    // belong to folders that left, and their watches are removed.
    const QHash<int, QString> before = std::exchange(m_paths, {});
    m_rootWatch = -1;
    const Watched watched = watchTree(m_directory);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!m_paths.contains(it.key()))
            inotify_rm_watch(m_fd, it.key());
    }
    return watched;
}

// The path an event names: its folder's, with the entry's name when it has one.
static QString eventPath(const QString &folder, const inotify_event &event)
{
    return event.len > 0 && event.name[0] != '\0' ? folder + u'/' + QFile::decodeName(event.name) : folder;
}

void VorletDirectoryMonitor::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    // A bounded share of the event loop per wake-up: under a flood of changes the rest is read
    // at the next one, after the other work waiting in the loop.
    bool read = false;
    for (int round = 0; round < 16 && isRunning(); ++round) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        read = true;
        // Once this period holds a notice, the filter needs only the last path of the period:
        // the events between are only counted over, their paths never made.
        const inotify_event *last = nullptr;
        QString lastFolder;
        const auto settleLast = [&] {
            if (last)
                note(eventPath(lastFolder, *last));
            last = nullptr;
        };
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // An overflow event has descriptor -1, so it must be handled before the lookup below
            // skips it.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: the tree as a whole changed.
                settleLast();
                changed(m_directory);
                m_rewatch = true;
                continue;
            }
            const auto folder = m_paths.constFind(event->wd);
            // Events can still be queued for a watch that rewatchTree() dropped.
            if (folder == m_paths.cend())
                continue;
            if (event->mask & IN_IGNORED) {
                settleLast();
                m_paths.remove(event->wd);
                if (event->wd == m_rootWatch)
                    changed(m_directory); // the folder itself went
                continue;
            }
            if (event->mask & (IN_ISDIR | IN_MOVE_SELF)) {
                const QString path = eventPath(*folder, *event);
                // A new folder needs only its own tree watched. A move makes the stored paths
                // below it stale, so the whole tree is gone through again.
                if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE))
                    m_newFolders.append(path);
                else
                    m_rewatch = m_rewatch || (event->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF));
                settleLast();
                changed(path);
                continue;
            }
            // A pending notice means changed() has started the timer, so only the path matters.
            // Say a is noted and b, a and c follow: noting c alone leaves the same
            // m_lastProcessedPath as noting all three.
            if (m_pendingNotice) {
                if (!last || last->wd != event->wd)
                    lastFolder = *folder;
                last = event;
                continue;
            }
            changed(eventPath(*folder, *event));
        }
        // `last` points into the buffer, which the next read overwrites.
        settleLast();
    }
    // Events that come meanwhile wait in the kernel's queue and are read together: a writer's
    // every change would otherwise wake this thread on its own.
    if (read && m_notifier) {
        m_notifier->setEnabled(false);
        m_resume.start();
    }
}

void VorletDirectoryMonitor::changed(const QString &path)
{
    if (!isRunning())
        return;
    note(path);
    // A running timer is not restarted, so changes at 0, 0.4 and 0.9 s are delivered together at 1
    // s and steady writing cannot put it off. It starts even for a filtered path, since deliver()
    // also renews watches.
    if (!m_latency.isActive())
        m_latency.start();
}

void VorletDirectoryMonitor::note(const QString &path)
{
    // The last path outlives the period, so one file written for minutes gives a single notice
    // until another path changes.
    if (path == m_lastProcessedPath)
        return;
    m_pendingNotice = true;
    m_lastProcessedPath = path;
}

void VorletDirectoryMonitor::notify()
{
    if (std::exchange(m_pendingNotice, false) && m_directoryDidChange)
        m_directoryDidChange();
}

void VorletDirectoryMonitor::deliver()
{
    if (!isRunning())
        return;
    // The watches of this period's new and moved folders, in one go.
    Watched watched = Watched::Whole;
    // A missing root may have been made again within the period, so one rewatch is tried before
    // giving up.
    if (std::exchange(m_rewatch, false) || !m_paths.contains(m_rootWatch)) {
        m_newFolders.clear();
        watched = rewatchTree();
    }
    for (const QString &folder : std::exchange(m_newFolders, {})) {
        if (watched == Watched::OverLimit)
            break;
        watched = watchTree(folder);
    }
    if (watched == Watched::OverLimit)
        return stopBecause(tooManyFolders());
    if (!m_paths.contains(m_rootWatch))
        return stopBecause(Tr::tr("The folder is gone or is no folder any more."));
    // The notice comes after the watches, so what was put in a new folder while unwatched is
    // already there when the listener looks.
    notify();
}

void VorletDirectoryMonitor::handleEvents(const QStringList &paths)
{
    // These paths skip the timer: with a new path a, the batch a, a, b passes twice and calls back
    // once, immediately.
    for (const QString &path : paths)
        note(path);
    notify();
}

} // namespace Vorlet::Folders
