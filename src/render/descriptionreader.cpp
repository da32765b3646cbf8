/*
 * Turns JSON bytes into an object and reads typed members from it, reporting a wrong kind as a
 * parse error. object() comes first; the other functions then copy members into variables the
 * caller owns.
 */
#include "descriptionreader.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::DescriptionReader {

Result<QJsonObject> object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(ErrorCode::Parse, u"The template description is not a JSON object."_s,
                    error.errorString());
    return document.object();
}

// Stops at the first bad member, so fields listed before it are already written when this fails.
Result<> requiredTexts(const QJsonObject &json, std::initializer_list<std::pair<QString, QString *>> fields)
{
    for (const auto &[key, field] : fields) {
        const QJsonValue value = json.value(key);
        if (!value.isString())
            return fail(ErrorCode::Parse, u"\"%1\" is missing or not text."_s.arg(key));
        *field = value.toString();
    }
    return {};
}

Result<> optionalBool(const QJsonObject &json, const QString &key, std::optional<bool> &out)
{
    const QJsonValue value = json.value(key);
    // The caller's value is left as it was, not reset.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isBool())
        return fail(ErrorCode::Parse, u"\"%1\" is not a Boolean."_s.arg(key));
    out = value.toBool();
    return {};
}

Result<> optionalInt(const QJsonObject &json, const QString &key, std::optional<int> &out)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    // A JSON number is a double: 3.0 is accepted and 3.5 is not. The size is checked before the
    // cast, which would be undefined for a number outside int's range.
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::trunc(number) || std::abs(number) > 2147483647.0)
        return fail(ErrorCode::Parse, u"\"%1\" is not an integer."_s.arg(key));
    out = int(number);
    return {};
}

} // namespace Vorlet::Render::DescriptionReader
