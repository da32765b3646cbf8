#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace Vorlet::Render {

// Reading a template's "template.json": a listed member of the wrong JSON kind fails the
// whole document; an optional member that is missing or null stays absent.
namespace DescriptionReader {

[[nodiscard]] Result<QJsonObject> object(const QByteArray &json);
[[nodiscard]] Result<> requiredTexts(const QJsonObject &json,
                                     std::initializer_list<std::pair<QString, QString *>> fields);
[[nodiscard]] Result<> optionalBool(const QJsonObject &json, const QString &key, std::optional<bool> &out);
[[nodiscard]] Result<> optionalInt(const QJsonObject &json, const QString &key, std::optional<int> &out);

} // namespace DescriptionReader

} // namespace Vorlet::Render
