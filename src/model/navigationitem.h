#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vorlet::Model {

// One entry of a site's navigation, as the templates get it.
struct NavigationItem
{
    QString id;    // the article's upper-case UUID
    QString title;
    QString slug;  // the article's slug, else its UUID
    std::optional<QString> externalLink;
    qint64 weight = 1; // lower first
    friend bool operator==(const NavigationItem &, const NavigationItem &) = default;
};

QJsonObject toJson(const NavigationItem &item);
[[nodiscard]] Result<NavigationItem> navigationItemFromJson(const QJsonObject &json);

} // namespace Vorlet::Model
