/*
 * Has the node write a folder's key to a temporary file and then gives that file its final name in
 * the chosen directory. One entry point deals with the user through the hooks, while the other
 * does the work and reports by its result alone.
 */
#include "folderkeyexport.h"

#include "publishedfolderhooks.h"
#include "tr.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <platform/filename.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <unistd.h>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

FolderKeyExport::FolderKeyExport(Ipfs::IPFSDaemon &daemon, const PublishedFolderHooks &hooks, QObject *parent)
    : QObject(parent)
    , m_daemon(daemon)
    , m_hooks(hooks)
{
}

QCoro::Task<> FolderKeyExport::exportFolderKey(VorletPublishedFolder folder)
{
    if (!folder.published) {
        m_hooks.showAlert(Tr::tr("Failed to Export Folder Key"),
                  Tr::tr("Folder key doesn't exist, please make sure this folder has been successfully published."));
        co_return;
    }
    if (!m_hooks.chooseFolder)
        co_return;
    const QString directory = m_hooks.chooseFolder(Tr::tr("Choose Directory to Save Folder Key"));
    if (directory.isEmpty())
        co_return;
    // The object may be destroyed while the export is awaited, so the hooks are reached through it
    // afterwards only if this pointer still holds.
    QPointer<FolderKeyExport> self(this);
    QCoro::Task<Result<QString>> exporting = exportFolderKeyTo(folder, directory);
    const Result<QString> written = co_await std::move(exporting);
    if (!self)
        co_return;
    if (!written) {
        m_hooks.showAlert(Tr::tr("Failed to Export Folder Key"), written.error().message);
        co_return;
    }
    if (m_hooks.openUrl)
        m_hooks.openUrl(QUrl::fromLocalFile(QFileInfo(*written).absolutePath()));
}

QCoro::Task<Result<QString>> FolderKeyExport::exportFolderKeyTo(VorletPublishedFolder folder, QString directory)
{
    const QString target = QDir(directory).filePath(sanitizedFileName(folder.folderName()) + u".key"_s);
    // exists() follows symbolic links and is false for a dangling one, hence the separate test for
    // a link.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        co_return fail(ErrorCode::Invalid, Tr::tr("A file named \"%1\" is already there.").arg(QFileInfo(target).fileName()),
                       target);
    // Written into a private folder beside the target, then linked into place: never over a
    // file that appeared meanwhile, owner-only from the start.
    QTemporaryDir staging(QDir(directory).filePath(u".vorlet-key-XXXXXX"_s));
    if (!staging.isValid())
        co_return fail(ErrorCode::Io, Tr::tr("The key file cannot be written there."), directory);
    const QString temporary = staging.filePath(u"folder.key"_s);
    QCoro::Task<Result<Ipfs::IPFSCommandResult>> running =
        m_daemon.runCommand(Ipfs::IPFSCommand::exportKey(folder.keyName(), temporary, QString()));
    // Nothing after this wait touches the object's members, so no check that it is still alive is
    // needed here.
    const Result<Ipfs::IPFSCommandResult> ran = co_await std::move(running);
    if (!ran)
        co_return fail(ran.error());
    if (ran->status != 0)
        co_return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The IPFS node could not export the folder's key."),
                       QString::fromUtf8(ran->err));
    // Permissions belong to the file, not to its name, so setting them before the link means the
    // target never appears with wider ones.
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A hard link fails if the target name exists, unlike a rename, which would replace it. It
    // also needs both names on one file system, which staging beside the target provides. When the
    // staging folder is deleted on return, the key lives on under the target name.
    if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        co_return fail(ErrorCode::Io, Tr::tr("The key file cannot be written there."), target);
    co_return target;
}

} // namespace Vorlet::Folders
