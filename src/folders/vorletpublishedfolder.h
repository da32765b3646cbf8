#pragma once

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Vorlet::Folders {

// A local folder the user publishes to IPNS under a key of its own. Its upper-case UUID names
// the key, the version list and its settings entries.
struct VorletPublishedFolder
{
    QUuid id;
    QUrl url; // the folder as the user chose it (a file URL)
    QDateTime created;
    std::optional<QDateTime> published;   // the last successful publish
    std::optional<QString> publishedLink; // the IPNS name the node answered then

    bool isPublished() const { return published && publishedLink; }
    QString keyName() const;    // the upper-case UUID
    QString folderName() const; // the last path component of url
    friend bool operator==(const VorletPublishedFolder &, const VorletPublishedFolder &) = default;
};

// One publish of a folder: the content identifier (version 1) its content had then.
struct VorletPublishedFolderVersion
{
    QUuid id; // the folder's id
    QString cid;
    QDateTime created;
    friend bool operator==(const VorletPublishedFolderVersion &, const VorletPublishedFolderVersion &) = default;
};

QJsonObject toJson(const VorletPublishedFolder &folder);
QJsonObject toJson(const VorletPublishedFolderVersion &version);
// "id", "url" and "created" (and "cid") are required; other keys are ignored.
[[nodiscard]] Result<VorletPublishedFolder> publishedFolderFromJson(const QJsonObject &json);
[[nodiscard]] Result<VorletPublishedFolderVersion> publishedFolderVersionFromJson(const QJsonObject &json);

// Whole files: a compact JSON array; one record that does not decode fails the file.
[[nodiscard]] QByteArray encodeFolders(const QList<VorletPublishedFolder> &folders);
[[nodiscard]] Result<QList<VorletPublishedFolder>> decodeFolders(const QByteArray &json);
[[nodiscard]] QByteArray encodeVersions(const QList<VorletPublishedFolderVersion> &versions);
[[nodiscard]] Result<QList<VorletPublishedFolderVersion>> decodeVersions(const QByteArray &json);

} // namespace Vorlet::Folders
