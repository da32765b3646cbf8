#pragma once

#include <platform/result.h>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace Vorlet::Folders {

class VorletDirectoryMonitor;

// Watches one published folder where its bookmark now leads and reports each change with the
// folder's id, on the thread that made it. The watch itself (its walks over the folder tree,
// which may be large, and its reading of the changes) runs on a thread of its own, so the
// thread that made it never waits for them.
class VorletPublishedServiceMonitor final
{
    Q_DISABLE_COPY_MOVE(VorletPublishedServiceMonitor)
public:
    VorletPublishedServiceMonitor(QUrl url, QUuid folderID, std::function<void(const QUuid &)> changed);
    ~VorletPublishedServiceMonitor();

    // (Re)starts: resolves the bookmark, checks access, and starts a new directory monitor on
    // the watching thread. A tree that cannot be watched is said in the log from there.
    [[nodiscard]] Result<> start();
    void stop();

    const QUrl &url() const { return m_url; }
    const QUuid &folderID() const { return m_folderID; }
    // The thread the watch runs on while started; none otherwise.
    QThread *watchingThread() const { return m_thread.get(); }

private:
    QUrl m_url;
    QUuid m_folderID;
    std::function<void(const QUuid &)> m_changed;
    std::unique_ptr<QObject> m_relay; // on the maker's thread: the changes are handed to it
    std::unique_ptr<QThread> m_thread;
    VorletDirectoryMonitor *m_monitor = nullptr; // lives on m_thread
};

} // namespace Vorlet::Folders
