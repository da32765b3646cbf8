#pragma once

#include "vorletpublishedfolder.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <vector>

namespace Vorlet::Folders {

class VorletPublishedServiceMonitor;

// Which published folders changed after their last publish: the folders' monitors (while auto
// publish is on), and looks at the folders' trees on a worker while someone watches.
class PublishedFolderWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PublishedFolderWatch)
public:
    static constexpr auto autoPublishKey = "VorletPublishedFolderAutoPublish";
    // The time a monitor last saw the folder change, or the folder was last published.
    static constexpr auto pendingPrefix = "VorletPublishedFolderPendingFolder-";

    // Over the folders of `folders`, which outlives the watch.
    explicit PublishedFolderWatch(const QList<VorletPublishedFolder> &folders, QObject *parent = nullptr);
    ~PublishedFolderWatch() override;

    bool autoPublish() const { return m_autoPublish; }
    // Remembers the choice; false when it was already so.
    bool setAutoPublish(bool on);

    const std::vector<std::unique_ptr<VorletPublishedServiceMonitor>> &monitors() const { return m_monitors; }
    // With auto publish on, a monitor for each folder that has none; with it off, none.
    void restartMonitors();
    void removeMonitor(const QUuid &folderID);
    void handleContentChange(const QUuid &folderID);

    // Every 10 s while it has subscribers.
    QTimer &timer() { return m_timer; }
    void subscribeTimer();
    void unsubscribeTimer();
    int timerSubscribers() const { return m_timerSubscribers; }

    bool changedSincePublish(const QUuid &id) const { return m_changedFolders.contains(id); }
    // Looks at every published folder again, on a worker.
    void refreshChangedFolders();
    // A new look while someone watches; otherwise what the monitors saw.
    void refreshChangedFoldersWhenWatched();

Q_SIGNALS:
    void changedFoldersChanged();
    // After `changedFoldersChanged`, when a look at the folders' trees changed them.
    void changedFoldersScanned();

private:
    const QList<VorletPublishedFolder> &m_folders;
    QTimer m_timer;
    int m_timerSubscribers = 0;
    bool m_autoPublish = false;
    std::vector<std::unique_ptr<VorletPublishedServiceMonitor>> m_monitors;
    QSet<QUuid> m_changedFolders;
    bool m_scanning = false;
    bool m_scanAgain = false;
};

} // namespace Vorlet::Folders
