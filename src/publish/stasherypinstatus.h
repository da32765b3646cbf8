#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vorlet::Publish {

// The state of a site's pin at Stashery, as its status reply gives it. The numbers are passed
// on as the service sends them.
struct StasheryPinStatus
{
    QString status;
    std::optional<QString> last_known_ipns;
    std::optional<QString> last_known_cid;
    std::optional<qint64> size;
    std::optional<qint64> created;
    std::optional<qint64> last_checked;
    std::optional<qint64> last_pinned;
    friend bool operator==(const StasheryPinStatus &, const StasheryPinStatus &) = default;
};

QJsonObject toJson(const StasheryPinStatus &status);
[[nodiscard]] Result<StasheryPinStatus> stasheryPinStatusFromJson(const QByteArray &json);

} // namespace Vorlet::Publish
