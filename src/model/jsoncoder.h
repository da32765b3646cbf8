#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

// The shared rules by which the library's records are written and read:
// - keys of every object sorted, pretty printed, "/" written plainly;
// - dates as JSON numbers of seconds since 2001-01-01 00:00:00 UTC, with fraction
//   (a date written as text does not decode);
// - identifiers as 36 upper-case hexadecimal characters in 8-4-4-4-12 groups;
// - binary data as Base64 text.
namespace Vorlet::Model::JSONCoder {

// Unix time of 2001-01-01 00:00:00 UTC, the origin of stored dates.
inline constexpr qint64 referenceDateUnixSeconds = 978307200;

[[nodiscard]] QByteArray encode(const QJsonObject &object);
[[nodiscard]] QByteArray encode(const QJsonArray &array);
// The bytes as one JSON object; anything else (or bad JSON) is a Parse error.
[[nodiscard]] Result<QJsonObject> decodeObject(const QByteArray &bytes);

QJsonValue encodeDate(const QDateTime &date);
[[nodiscard]] Result<QDateTime> decodeDate(const QJsonValue &value);
// Seconds since the reference date, exact as stored (a QDateTime keeps milliseconds only).
double referenceSeconds(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

QString encodeUuid(const QUuid &uuid);
[[nodiscard]] Result<QUuid> decodeUuid(const QJsonValue &value);
[[nodiscard]] Result<QUuid> decodeUuid(const QString &text);
// An identifier from text in any letter case; the null UUID when the text is not one.
QUuid uuidFromString(const QString &text);

QString encodeData(const QByteArray &data);
[[nodiscard]] Result<QByteArray> decodeData(const QJsonValue &value);

// Reads a whole file and decodes it as one object; anything but a plain file is refused unopened.
[[nodiscard]] Result<QJsonObject> readObjectFile(const QString &path);
// Encodes and writes atomically: a reader sees the old record or the new one, never a part.
[[nodiscard]] Result<> writeObjectFile(const QString &path, const QJsonObject &object);

} // namespace Vorlet::Model::JSONCoder

namespace Vorlet::Model {

// A name from a record or from outside (tag, slug, attachment or template name) checked to be
// one path component: refuses "", ".", "..", "/" and "\" and NUL. Every such name passes
// through here before it becomes part of a file path.
[[nodiscard]] Result<QString> safePathComponent(const QString &name);
// The same for the name of a file a user brought (an attachment, the video, the audio, the
// hero picture): a "\" is one of its characters on the systems the library lives on, as in
// "it's \"quoted\".png", and it is kept.
[[nodiscard]] Result<QString> safeFileName(const QString &name);

} // namespace Vorlet::Model
