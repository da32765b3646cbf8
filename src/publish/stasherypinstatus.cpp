/*
 * Converts the pin status between its struct and JSON, with the same keys in both directions. An
 * absent optional is left out when writing and read back as absent. Reading is strict about types
 * and passes the key of a wrong field along with the error, while unknown keys are ignored.
 */
#include "stasherypinstatus.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

QJsonObject toJson(const StasheryPinStatus &status)
{
    QJsonObject json{{u"status"_s, status.status}};
    const auto putText = [&json](const QString &key, const std::optional<QString> &value) {
        if (value)
            json.insert(key, *value);
    };
    const auto putNumber = [&json](const QString &key, const std::optional<qint64> &value) {
        if (value)
            json.insert(key, *value);
    };
    putText(u"last_known_ipns"_s, status.last_known_ipns);
    putText(u"last_known_cid"_s, status.last_known_cid);
    putNumber(u"size"_s, status.size);
    putNumber(u"created"_s, status.created);
    putNumber(u"last_checked"_s, status.last_checked);
    putNumber(u"last_pinned"_s, status.last_pinned);
    return json;
}

Result<StasheryPinStatus> stasheryPinStatusFromJson(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Bytes that are not JSON give a null document, so this one test catches them as well as valid
    // JSON with an array at the top.
    if (!document.isObject())
        return fail(ErrorCode::Parse, u"The pin status is not a JSON object."_s,
                    parseError.errorString());
    const QJsonObject json = document.object();
    // Shared by the two readers below, which cannot return an error themselves. A later wrong
    // field overwrites an earlier one, so the error names the last.
    QString problem;
    // A key that is missing or null is absent; present with another type fails the record.
    const auto text = [&](const QString &key) -> std::optional<QString> {
        const QJsonValue value = json.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            problem = key;
        return value.toString();
    };
    const auto integer = [&](const QString &key) -> std::optional<qint64> {
        const QJsonValue value = json.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number)
            problem = key;
        return qint64(number);
    };
    StasheryPinStatus status;
    // The state is the one required field: missing or null fails here, where the optional fields
    // take both as absent.
    if (!json.value(u"status"_s).isString())
        return fail(ErrorCode::Parse, u"The pin status has no state."_s, u"status"_s);
    status.status = json.value(u"status"_s).toString();
    status.last_known_ipns = text(u"last_known_ipns"_s);
    status.last_known_cid = text(u"last_known_cid"_s);
    status.size = integer(u"size"_s);
    status.created = integer(u"created"_s);
    status.last_checked = integer(u"last_checked"_s);
    status.last_pinned = integer(u"last_pinned"_s);
    // Must come after the last field is read; until then the record may hold a value converted
    // from the wrong type.
    if (!problem.isEmpty())
        return fail(ErrorCode::Parse, u"The pin status has a field of the wrong type."_s, problem);
    return status;
}

} // namespace Vorlet::Publish
