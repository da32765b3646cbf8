#pragma once

#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace Vorlet::Ipfs {
class IPFSDaemon;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

struct PublishedFolderHooks;

// A published folder's key, exported by the node to a file the user keeps.
class FolderKeyExport final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderKeyExport)
public:
    // Over parts that outlive it.
    FolderKeyExport(Ipfs::IPFSDaemon &daemon, const PublishedFolderHooks &hooks, QObject *parent = nullptr);

    // The folder's key to "<folder name>.key" in a folder the user chooses (owner-only, never
    // over an existing file).
    QCoro::Task<> exportFolderKey(VorletPublishedFolder folder);
    [[nodiscard]] QCoro::Task<Result<QString>> exportFolderKeyTo(VorletPublishedFolder folder, QString directory);

private:
    Ipfs::IPFSDaemon &m_daemon;
    const PublishedFolderHooks &m_hooks;
};

} // namespace Vorlet::Folders
