#pragma once

#include "publishedfolderfiles.h"
#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Vorlet::Ipfs {
class IPFSDaemon;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

// The published folders (newest first), their files under the library root, the bookmarks
// that say where each folder now is, and the adding of a folder.
class PublishedFolderList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PublishedFolderList)
public:
    static constexpr auto bookmarkPrefix = "VorletPublishedFolder-";

    // Over `libraryRoot` (empty: the library root of the settings, read at each use).
    explicit PublishedFolderList(Ipfs::IPFSDaemon &daemon, QString libraryRoot = {}, QObject *parent = nullptr);

    QString libraryRoot() const;
    PublishedFolderFiles files() const;
    const QList<VorletPublishedFolder> &folders() const { return m_folders; }
    std::optional<VorletPublishedFolder> folder(const QUuid &id) const;
    std::optional<QString> lastPublishedCID(const QUuid &id) const;

    // "history.json" with the folders that still have their key. Folders never published are
    // kept; when the node's key list cannot be had, every folder is kept.
    [[nodiscard]] QCoro::Task<Result<QList<VorletPublishedFolder>>> loadHistoryFolders();
    // Takes the list as it is; `changed` follows.
    void assign(QList<VorletPublishedFolder> folders);
    // Sorts (newest first), assigns and saves.
    void update(QList<VorletPublishedFolder> folders);

    [[nodiscard]] Result<> saveBookmark(const VorletPublishedFolder &folder);
    void removeBookmark(const VorletPublishedFolder &folder);
    // Where the folder's bookmark leads (a stale one is renewed).
    [[nodiscard]] Result<QString> resolveFolderURL(const VorletPublishedFolder &folder);
    [[nodiscard]] static Result<QString> resolveBookmark(const QUuid &folderID, bool renew, const QUrl &url);

    // Adds the folder: not twice, and never at a path `publishablePath` refuses.
    [[nodiscard]] Result<VorletPublishedFolder> addFolderAt(const QString &path);
    // The real path of `path` (links resolved) when it may be published: not "/", and neither
    // inside nor around the library or the node's repository.
    [[nodiscard]] Result<QString> publishablePath(const QString &path) const;

Q_SIGNALS:
    void changed();

private:
    void save();

    Ipfs::IPFSDaemon &m_daemon;
    QString m_libraryRoot;
    QList<VorletPublishedFolder> m_folders;
};

} // namespace Vorlet::Folders
