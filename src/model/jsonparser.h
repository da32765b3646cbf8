#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QJsonValue>

namespace Vorlet::Model {

// A strict JSON parser (RFC 8259) for the library's records. It gives the same values as
// QJsonDocument::fromJson but takes plain strings as whole slices instead of character by
// character, which makes loading a large library several times faster.
[[nodiscard]] Result<QJsonValue> parseJson(QByteArrayView bytes);

} // namespace Vorlet::Model
