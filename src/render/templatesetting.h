#pragma once

#include <platform/result.h>

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace Vorlet::Render {

// One setting a template offers the sites that use it; its key lives in the map that holds it.
struct TemplateSetting
{
    QString name; // display name; also the identity
    QString type; // free text read by the templates and the site settings sheets
    QString defaultValue;
    QString description;

    const QString &id() const { return name; }
    friend bool operator==(const TemplateSetting &, const TemplateSetting &) = default;
};

size_t qHash(const TemplateSetting &setting, size_t seed = 0);

QJsonObject toJson(const TemplateSetting &setting);
// All four members are required strings.
[[nodiscard]] Result<TemplateSetting> templateSettingFromJson(const QJsonValue &json);

} // namespace Vorlet::Render
