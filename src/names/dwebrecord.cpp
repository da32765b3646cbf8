/*
 * Stores a web record as JSON with its type as the enum's number, so renumbering DWebRecordType
 * would break reading.
 */
#include "dwebrecord.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Names {

QJsonObject toJson(const DWebRecord &record)
{
    return {{u"type"_s, int(record.type)}, {u"value"_s, record.value}};
}

std::optional<DWebRecord> dwebRecordFromJson(const QJsonObject &json)
{
    const QJsonValue type = json.value(u"type"_s);
    const QJsonValue value = json.value(u"value"_s);
    if (!type.isDouble() || !value.isString())
        return std::nullopt;
    const double raw = type.toDouble();
    // Compared before any conversion to an integer, so 0.5 is refused instead of being cut to 0.
    if (raw != 0 && raw != 1)
        return std::nullopt;
    return DWebRecord{raw == 0 ? DWebRecordType::ipfs : DWebRecordType::ipns, value.toString()};
}

} // namespace Vorlet::Names
