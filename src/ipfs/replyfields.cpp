/*
 * Reads single typed fields out of a JSON object, each giving the value or a Parse error that
 * names the key. parseObject() turns the raw bytes into the object that the other readers take.
 * They don't convert between JSON types, so the text "5" is refused as an integer.
 */
#include "replyfields.h"

#include "tr.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs::ReplyFields {

static tl::unexpected<Error> badField(const QString &key, const char *expected)
{
    return fail(ErrorCode::Parse, Tr::tr("The IPFS node sent a reply that could not be read."),
                u"key \""_s + key + u"\": expected "_s + QLatin1String(expected));
}

Result<QJsonObject> parseObject(const QByteArray &body, const char *record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Covers malformed bytes and valid JSON of another shape: for [1] the parser reports no error,
    // so the detail says "not a JSON object" instead.
    if (!document.isObject()) {
        return fail(ErrorCode::Parse, Tr::tr("The IPFS node sent a reply that could not be read."),
                    QLatin1String(record) + u": "_s
                        + (error.error == QJsonParseError::NoError ? u"not a JSON object"_s
                                                                   : error.errorString()));
    }
    return document.object();
}

Result<QString> string(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return badField(key, "a string");
    return value.toString();
}

Result<std::optional<QString>> optionalString(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // An absent key and an explicit null both succeed with an empty optional; an empty string
    // still counts as a value.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return badField(key, "a string or null");
    return std::optional<QString>(value.toString());
}

Result<qint64> integer(const QJsonObject &json, const QString &key)
{
    // For 2.5 the two calls give 0 and 1, so it is refused; 7 gives 7 both times and passes.
    const QJsonValue value = json.value(key);
    // toInteger() answers its fallback for a number with a fraction: two fallbacks tell.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return badField(key, "an integer");
    return value.toInteger();
}

Result<double> real(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return badField(key, "a number");
    return value.toDouble();
}

Result<QStringList> stringList(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isArray())
        return badField(key, "an array of strings");
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        // One item of another type fails the whole list, while an empty array gives an empty list.
        if (!item.isString())
            return badField(key, "an array of strings");
        list.append(item.toString());
    }
    return list;
}

} // namespace Vorlet::Ipfs::ReplyFields
