/*
 * Derives paths from a built-in template's folder, hashes the record and converts it to and from
 * JSON. The folder itself never passes through JSON: a parsed entry has no base until its reader
 * sets one, and until then both path methods return nothing.
 */
#include "builtintemplate.h"

#include <render/descriptionreader.h>

using namespace Qt::StringLiterals;

namespace Vorlet::SiteTemplates {

std::optional<QString> BuiltInTemplate::blogPath() const
{
    if (!base)
        return std::nullopt;
    // Only joins the text; whether the file exists is not checked.
    return *base + u"/templates/blog.html"_s;
}

std::optional<QString> BuiltInTemplate::assetsPath() const
{
    if (!base)
        return std::nullopt;
    return *base + u"/assets"_s;
}

size_t qHash(const BuiltInTemplate &entry, size_t seed)
{
    // has_value() goes in beside each fallback so that a missing build number and -1, or a missing
    // base and an empty one, feed different input.
    return qHashMulti(seed, entry.name, entry.description, entry.author, entry.version,
                      entry.buildNumber.value_or(-1), entry.buildNumber.has_value(),
                      entry.base.value_or(QString()), entry.base.has_value());
}

QJsonObject toJson(const BuiltInTemplate &entry)
{
    QJsonObject json{{u"name"_s, entry.name},
                     {u"description"_s, entry.description},
                     {u"author"_s, entry.author},
                     {u"version"_s, entry.version}};
    if (entry.buildNumber)
        json.insert(u"buildNumber"_s, *entry.buildNumber);
    return json;
}

Result<BuiltInTemplate> builtInTemplateFromJson(const QByteArray &bytes)
{
    using Render::DescriptionReader::object;
    using Render::DescriptionReader::optionalInt;
    using Render::DescriptionReader::requiredTexts;
    const Result<QJsonObject> json = object(bytes);
    if (!json)
        return fail(json.error());
    BuiltInTemplate entry;
    // Both reads run before the loop starts, and the first failure in list order is returned, so
    // an error in the texts comes before one in the build number.
    for (const Result<> &read : {requiredTexts(*json, {{u"name"_s, &entry.name},
                                                       {u"description"_s, &entry.description},
                                                       {u"author"_s, &entry.author},
                                                       {u"version"_s, &entry.version}}),
                                 optionalInt(*json, u"buildNumber"_s, entry.buildNumber)}) {
        if (!read)
            return fail(read.error());
    }
    return entry;
}

} // namespace Vorlet::SiteTemplates
