#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vorlet::Names {

enum class DWebRecordType { ipfs = 0, ipns = 1 };

// The web record of a .bit name: a content identifier or an IPNS name.
struct DWebRecord
{
    DWebRecordType type = DWebRecordType::ipfs;
    QString value;
    friend bool operator==(const DWebRecord &, const DWebRecord &) = default;
};

QJsonObject toJson(const DWebRecord &record);
// "type" must be 0 or 1 and "value" a string.
std::optional<DWebRecord> dwebRecordFromJson(const QJsonObject &json);

} // namespace Vorlet::Names
