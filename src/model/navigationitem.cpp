/*
 * Turns navigation entries into JSON objects and back, with the same keys in both directions;
 * decoding gives a whole entry or an error.
 */
#include "navigationitem.h"

#include "jsonreader.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

QJsonObject toJson(const NavigationItem &item)
{
    QJsonObject json{{u"id"_s, item.id}, {u"title"_s, item.title}, {u"slug"_s, item.slug},
                     {u"weight"_s, item.weight}};
    putString(json, u"externalLink"_s, item.externalLink);
    return json;
}

Result<NavigationItem> navigationItemFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"navigation item"_s);
    NavigationItem item;
    item.id = reader.requiredString(u"id"_s);
    item.title = reader.requiredString(u"title"_s);
    item.slug = reader.requiredString(u"slug"_s);
    item.externalLink = reader.optionalString(u"externalLink"_s);
    // The weight must be in the object: the struct's initial 1 does not stand in for a missing
    // key.
    item.weight = reader.requiredInteger(u"weight"_s);
    if (reader.failed())
        return fail(reader.error());
    return item;
}

} // namespace Vorlet::Model
