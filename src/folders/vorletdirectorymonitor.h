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
// deletion or a new folder are all seen. Changes are gathered for one second and each batch goes
// through the same-path filter: consecutive changes of one path are reported once, until a
// change of another path comes. Lives on the thread that starts it.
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

    // Fails when the directory is missing or cannot be watched (no inotify instance, or the
    // user's watch limit is reached). Only changes made from now on are reported.
    [[nodiscard]] Result<> start();
    void stop();
    bool isRunning() const { return m_fd >= 0; }
    qsizetype watchedFolderCount() const { return m_paths.size(); }

    // One batch of changed paths, in order, through the same-path filter.
    void handleEvents(const QStringList &paths);

private:
    void readEvents();
    // Watches `folder` and every folder below it; false when the watch limit stopped it.
    bool watchTree(const QString &folder);
    // Watches the whole tree again after folders moved: every path is current afterwards, and
    // folders that left the tree are no longer watched.
    void rewatchTree();
    void changed(const QString &path);
    void deliver();

    QString m_directory;
    std::function<void()> m_directoryDidChange;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_paths; // watch descriptor -> folder path
    QTimer m_latency;
    QStringList m_pending;
    QString m_lastProcessedPath;
};

} // namespace Vorlet::Folders
