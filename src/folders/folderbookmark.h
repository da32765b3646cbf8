#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet::Folders {

// What the settings keep of a folder in place of a security-scoped bookmark: its canonical
// path with the device and inode it had, so a folder replaced by another at the same path is
// told apart ("stale").
struct FolderBookmark
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;

    // Of an existing folder.
    [[nodiscard]] static Result<FolderBookmark> make(const QString &folder);
    [[nodiscard]] static Result<FolderBookmark> fromData(const QByteArray &data);
    QByteArray toData() const;

    struct Resolved
    {
        QString path;
        bool stale = false;
    };
    // Fails when the folder is no longer there.
    [[nodiscard]] Result<Resolved> resolve() const;
    // The folder can be read and entered (stands in for opening its security scope).
    [[nodiscard]] static Result<> startAccess(const QString &folder);
};

} // namespace Vorlet::Folders
