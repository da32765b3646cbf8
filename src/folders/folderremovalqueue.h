#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Vorlet::Ipfs {
class IPFSDaemon;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

class PublishedFolderList;
struct PublishedFolderHooks;

// Unpublishes removed folders by their key names. A key stays queued in the settings until the
// node has let it go, so a removal cut short is taken up again (at the dashboard's notice).
class FolderRemovalQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderRemovalQueue)
public:
    static constexpr auto removalListKey = "VorletPublishedFolderRemovalList";

    // Over parts that outlive it.
    FolderRemovalQueue(Ipfs::IPFSDaemon &daemon, const PublishedFolderList &list, const PublishedFolderHooks &hooks,
                       QObject *parent = nullptr);

    // Points the key at an empty folder, unpins its versions (those nothing else keeps) and
    // deletes the key; the key stays queued until it is gone.
    [[nodiscard]] QCoro::Task<Result<>> unpublish(QString keyName);
    void processPendingRemovals();
    [[nodiscard]] QCoro::Task<> processPendingRemovalsNow();
    QStringList removalQueue() const;

private:
    void removeFromQueue(const QString &keyName);
    QSet<QString> cidsKeptByOthers(const QString &keyName) const;

    Ipfs::IPFSDaemon &m_daemon;
    const PublishedFolderList &m_list;
    const PublishedFolderHooks &m_hooks;
};

} // namespace Vorlet::Folders
