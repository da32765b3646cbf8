#pragma once

#include <platform/result.h>

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vorlet::SiteTemplates {

// One template that ships with the application: what the template store compares to decide
// whether the library's copy is current, and where its folder is.
struct BuiltInTemplate
{
    QString name; // also the identity and the folder's name
    QString description;
    QString author;
    QString version;
    std::optional<int> buildNumber;
    std::optional<QString> base; // the template's folder among the resources; not in JSON

    const QString &id() const { return name; }
    // Both only with a base.
    std::optional<QString> blogPath() const;   // base/templates/blog.html
    std::optional<QString> assetsPath() const; // base/assets

    friend bool operator==(const BuiltInTemplate &, const BuiltInTemplate &) = default;
};

size_t qHash(const BuiltInTemplate &entry, size_t seed = 0);

QJsonObject toJson(const BuiltInTemplate &entry); // never writes base
// The four texts are required, "buildNumber" optional; other keys are ignored.
[[nodiscard]] Result<BuiltInTemplate> builtInTemplateFromJson(const QByteArray &json);

} // namespace Vorlet::SiteTemplates
