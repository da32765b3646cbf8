#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace Vorlet::Folders {

// Watches one directory tree (every folder below it, and folders made later) and calls its
// handler for the changes of each one-second batch, once per changed path: consecutive changes
// of one path are reported once, until a change of another path comes.
class VorletDirectoryMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDirectoryMonitor)
public:
    static constexpr int latencyMilliseconds = 1000;

    VorletDirectoryMonitor(QString directory, std::function<void()> directoryDidChange, QObject *parent = nullptr);

    // False when the directory cannot be watched.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }

    // One batch of changed paths, in order, through the same-path filter.
    void handleEvents(const QStringList &paths);

private:
    void watchTree();
    void changed(const QString &path);
    void deliver();

    QString m_directory;
    std::function<void()> m_directoryDidChange;
    QFileSystemWatcher m_watcher;
    QTimer m_latency;
    QStringList m_pending;
    QString m_lastProcessedPath;
    bool m_running = false;
};

} // namespace Vorlet::Folders
