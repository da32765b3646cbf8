#pragma once

#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

class FolderDashboardState;
class PublishedFolderList;
struct PublishedFolderHooks;

// Publishes published folders through the local node: which ones are under way, each publish
// with its versions, and the publishes a quit or a kill cut off in an earlier run.
class FolderPublisher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderPublisher)
public:
    // The folders whose publish is under way, kept until it ends: those still named at the next
    // start were cut off by a quit or a kill.
    static constexpr auto publishingListKey = "VorletPublishedFolderPublishingList";

    // Over parts that outlive it.
    FolderPublisher(Ipfs::IPFSDaemon &daemon, Ipfs::IPFSState &state, PublishedFolderList &list,
                    FolderDashboardState &dashboard, const PublishedFolderHooks &hooks, QObject *parent = nullptr);

    const QList<QUuid> &publishingFolders() const { return m_publishingFolders; }
    bool isPublishing(const QUuid &id) const { return m_publishingFolders.contains(id); }
    void markPublishing(const QUuid &id);
    void markPublished(const QUuid &id);
    // No longer under way in this run, but still on record as cut off (the application quits).
    void markCutOff(const QUuid &id);
    // Publishes again, with the user's feedback, the folders whose publish a quit or a kill cut
    // off in an earlier run of the application (once the node is online and the list loaded).
    void resumeCutOffPublishes();
    // Adds the folder to the node and publishes it under its key; without `forced` an unchanged
    // folder is refused. A version is recorded only once the name is published.
    [[nodiscard]] QCoro::Task<Result<>> publish(VorletPublishedFolder folder, bool forced);
    // The dashboard's publish: forced, then the "Folder Published" notice or an alert.
    QCoro::Task<> publishFolder(VorletPublishedFolder folder);

Q_SIGNALS:
    void publishingFoldersChanged();

private:
    Ipfs::IPFSDaemon &m_daemon;
    Ipfs::IPFSState &m_state;
    PublishedFolderList &m_list;
    FolderDashboardState &m_dashboard;
    const PublishedFolderHooks &m_hooks;
    QList<QUuid> m_publishingFolders;
};

} // namespace Vorlet::Folders
