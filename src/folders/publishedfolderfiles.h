#pragma once

#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Folders {

// The files of published folders under a library root: "PublishedFolders/history.json" (every
// folder) and "PublishedFolders/versions/<UUID>" (each folder's versions). Writes are atomic; a
// file that cannot be decoded is moved aside ("<name>.bad-<time>") before anything replaces it.
class PublishedFolderFiles final
{
public:
    explicit PublishedFolderFiles(QString libraryRoot) : m_root(std::move(libraryRoot)) {}

    // Each made when missing (a failure shows later as a failed read or write).
    QString historyPath() const;
    QString versionsPath() const;
    // The version list of a key name; nothing for a name that is no UUID.
    std::optional<QString> versionsFile(const QString &keyName) const;

    // A missing file is an empty list.
    [[nodiscard]] Result<QList<VorletPublishedFolder>> loadHistory() const;
    [[nodiscard]] Result<> saveHistory(const QList<VorletPublishedFolder> &folders) const;
    [[nodiscard]] Result<QList<VorletPublishedFolderVersion>> loadVersions(const QString &keyName) const;
    [[nodiscard]] Result<> saveVersions(const QString &keyName, const QList<VorletPublishedFolderVersion> &versions) const;

    // The cid of the newest version; nothing when the list is missing, empty or unreadable.
    std::optional<QString> lastPublishedCID(const QString &keyName) const;
    void removeVersions(const QString &keyName) const;

private:
    QString m_root;
};

} // namespace Vorlet::Folders
