#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QStringList>

#include <optional>

// Readers of the fields of the node's JSON replies: a required field must be present with the
// right JSON type, else the whole reply fails to decode.
namespace Vorlet::Ipfs::ReplyFields {

[[nodiscard]] Result<QJsonObject> parseObject(const QByteArray &body, const char *record);
[[nodiscard]] Result<QString> string(const QJsonObject &json, const QString &key);
[[nodiscard]] Result<std::optional<QString>> optionalString(const QJsonObject &json, const QString &key);
[[nodiscard]] Result<qint64> integer(const QJsonObject &json, const QString &key);
[[nodiscard]] Result<double> real(const QJsonObject &json, const QString &key);
[[nodiscard]] Result<QStringList> stringList(const QJsonObject &json, const QString &key);

// The error of the first failed field, in the order given.
template<typename... Fields>
[[nodiscard]] std::optional<Error> firstError(const Fields &...fields)
{
    std::optional<Error> error;
    ((error || fields ? void() : void(error = fields.error())), ...);
    return error;
}

} // namespace Vorlet::Ipfs::ReplyFields
