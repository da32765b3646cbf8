/*
 * Converts the records of published folders and of their versions to JSON and back. encodeList()
 * and decodeList() handle a whole file as an array and leave each record to toJson() or one of the
 * FromJson functions. Nothing is repaired on reading: the first required field or record that does
 * not fit ends the decoding with an error.
 */
#include "vorletpublishedfolder.h"

#include "tr.h"

#include <model/jsoncoder.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

QString VorletPublishedFolder::keyName() const
{
    return Model::JSONCoder::encodeUuid(id);
}

// The part after the last slash: /srv/docs gives docs, and a path ending in a slash gives an empty
// name.
QString VorletPublishedFolder::folderName() const
{
    return QFileInfo(url.toLocalFile()).fileName();
}

QJsonObject toJson(const VorletPublishedFolder &folder)
{
    // The URL is written fully encoded, a space as %20, because publishedFolderFromJson() parses
    // it in StrictMode.
    QJsonObject json{{u"id"_s, Model::JSONCoder::encodeUuid(folder.id)},
                     {u"url"_s, folder.url.toString(QUrl::FullyEncoded)},
                     {u"created"_s, Model::JSONCoder::encodeDate(folder.created)}};
    // An unset optional leaves its key out, since the reader takes a missing key as unset but
    // demands a proper value from one that is there.
    if (folder.published)
        json.insert(u"published"_s, Model::JSONCoder::encodeDate(*folder.published));
    if (folder.publishedLink)
        json.insert(u"publishedLink"_s, *folder.publishedLink);
    return json;
}

QJsonObject toJson(const VorletPublishedFolderVersion &version)
{
    return {{u"id"_s, Model::JSONCoder::encodeUuid(version.id)},
            {u"cid"_s, version.cid},
            {u"created"_s, Model::JSONCoder::encodeDate(version.created)}};
}

// The result of fail() converts to the Result of whichever decoder returns it; the detail tells
// which field or part did not fit.
static auto invalid(const QString &detail)
{
    return fail(ErrorCode::Parse, Tr::tr("The published folders' records cannot be read."), detail);
}

Result<VorletPublishedFolder> publishedFolderFromJson(const QJsonObject &json)
{
    VorletPublishedFolder folder;
    const Result<QUuid> id = Model::JSONCoder::decodeUuid(json.value(u"id"_s));
    if (!id)
        return invalid(u"id"_s);
    folder.id = *id;
    const QJsonValue url = json.value(u"url"_s);
    folder.url = QUrl(url.toString(), QUrl::StrictMode);
    // toString() turns a non-string into an empty one, so the type is checked too. A plain path
    // such as /srv/docs has no file scheme and is refused.
    if (!url.isString() || !folder.url.isValid() || !folder.url.isLocalFile())
        return invalid(u"url"_s);
    const Result<QDateTime> created = Model::JSONCoder::decodeDate(json.value(u"created"_s));
    if (!created)
        return invalid(u"created"_s);
    folder.created = *created;
    if (json.contains(u"published"_s)) {
        const Result<QDateTime> published = Model::JSONCoder::decodeDate(json.value(u"published"_s));
        if (!published)
            return invalid(u"published"_s);
        folder.published = *published;
    }
    if (json.contains(u"publishedLink"_s)) {
        if (!json.value(u"publishedLink"_s).isString())
            return invalid(u"publishedLink"_s);
        folder.publishedLink = json.value(u"publishedLink"_s).toString();
    }
    return folder;
}

Result<VorletPublishedFolderVersion> publishedFolderVersionFromJson(const QJsonObject &json)
{
    VorletPublishedFolderVersion version;
    const Result<QUuid> id = Model::JSONCoder::decodeUuid(json.value(u"id"_s));
    if (!id)
        return invalid(u"version id"_s);
    version.id = *id;
    // Only the type is checked, so an empty cid passes.
    if (!json.value(u"cid"_s).isString())
        return invalid(u"cid"_s);
    version.cid = json.value(u"cid"_s).toString();
    const Result<QDateTime> created = Model::JSONCoder::decodeDate(json.value(u"created"_s));
    if (!created)
        return invalid(u"version created"_s);
    version.created = *created;
    return version;
}

// T picks the toJson() overload. An empty list is written as [], which decodeList() reads back as
// an empty list; empty bytes fail there.
template<typename T>
static QByteArray encodeList(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(toJson(record));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

template<typename T, typename Decode>
static Result<QList<T>> decodeList(const QByteArray &bytes, Decode decode)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return invalid(error.errorString());
    QList<T> records;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return invalid(u"not an object"_s);
        Result<T> record = decode(value.toObject());
        // The record's own error is passed on, so its detail still names the field.
        if (!record)
            return fail(record.error());
        records.append(std::move(*record));
    }
    return records;
}

QByteArray encodeFolders(const QList<VorletPublishedFolder> &folders)
{
    return encodeList(folders);
}

Result<QList<VorletPublishedFolder>> decodeFolders(const QByteArray &json)
{
    return decodeList<VorletPublishedFolder>(json, publishedFolderFromJson);
}

QByteArray encodeVersions(const QList<VorletPublishedFolderVersion> &versions)
{
    return encodeList(versions);
}

Result<QList<VorletPublishedFolderVersion>> decodeVersions(const QByteArray &json)
{
    return decodeList<VorletPublishedFolderVersion>(json, publishedFolderVersionFromJson);
}

} // namespace Vorlet::Folders
