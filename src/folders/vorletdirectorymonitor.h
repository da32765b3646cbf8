#pragma once

#include <platform/result.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace Vorlet::Folders {

// Watches one directory tree through inotify: every folder below it (and folders made, moved in
// or renamed later) with file-level events, so a write inside an existing file, a rename, a
// deletion or a new folder are all seen. Changes are gathered for one second and go through the
// same-path filter: consecutive changes of one path count once, until a change of another path
// comes. Each such period with a change that passes gives one notice, however many events it
// held, and the watches of folders that came or moved meanwhile are added then, in one go.
// A tree that cannot be watched whole is never watched in part: start() fails, and a running
// monitor whose folder went, became a file or outgrew the watches stops, says why in the log
// and gives a last notice. Lives on the thread that starts it.
class VorletDirectoryMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDirectoryMonitor)
public:
    static constexpr int latencyMilliseconds = 1000;
    // inotify watches are a limited resource of the user: no more folders than this are watched.
    static constexpr int maximumWatchedFolders = 8000;

    VorletDirectoryMonitor(QString directory, std::function<void()> directoryDidChange, QObject *parent = nullptr);
    ~VorletDirectoryMonitor() override;

    // Fails when the directory is missing or cannot be watched whole (no inotify instance, more
    // folders than the bound, or the user's watch limit is reached). Only changes made from now
    // on are reported.
    [[nodiscard]] Result<> start();
    void stop();
    bool isRunning() const { return m_fd >= 0; }
    qsizetype watchedFolderCount() const { return m_paths.size(); }

    // One batch of changed paths, in order, through the same-path filter: one notice when any
    // of them passes.
    void handleEvents(const QStringList &paths);

private:
    enum class Watched { Whole, OverLimit };
    // After a read, the next one waits this long at least, for the events to gather.
    static constexpr int readPauseMilliseconds = 20;

    void readEvents();
    // Watches `folder` and every folder below it.
    Watched watchTree(const QString &folder);
    // Watches the whole tree again after folders moved: every path is current afterwards, and
    // folders that left the tree are no longer watched.
    Watched rewatchTree();
    void changed(const QString &path);
    void note(const QString &path);
    void notify();
    void deliver();
    // Stops for good, with the reason in the log, after a last notice.
    void stopBecause(const QString &reason);

    QString m_directory;
    std::function<void()> m_directoryDidChange;
    int m_fd = -1;
    int m_rootWatch = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_paths; // watch descriptor -> folder path
    QTimer m_latency;
    QTimer m_resume; // reading goes on after a pause
    bool m_pendingNotice = false;
    bool m_rewatch = false;         // folders moved: the whole tree is watched again
    QStringList m_newFolders;       // folders made meanwhile, watched at the period's end
    QString m_lastProcessedPath;
};

} // namespace Vorlet::Folders
