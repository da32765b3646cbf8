#include "builtintemplate.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::SiteTemplates {

std::optional<QString> BuiltInTemplate::blogPath() const
{
    if (!base)
        return std::nullopt;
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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(ErrorCode::Parse, u"The template description is not a JSON object."_s,
                    error.errorString());
    const QJsonObject json = document.object();
    BuiltInTemplate entry;
    for (auto [key, field] : {std::pair{u"name"_s, &entry.name},
                              {u"description"_s, &entry.description},
                              {u"author"_s, &entry.author}, {u"version"_s, &entry.version}}) {
        const QJsonValue value = json.value(key);
        if (!value.isString())
            return fail(ErrorCode::Parse, u"\"%1\" is missing or not text."_s.arg(key));
        *field = value.toString();
    }
    const QJsonValue buildNumber = json.value(u"buildNumber"_s);
    if (!buildNumber.isUndefined() && !buildNumber.isNull()) {
        const double number = buildNumber.toDouble();
        if (!buildNumber.isDouble() || number != std::trunc(number) || std::abs(number) > 2147483647.0)
            return fail(ErrorCode::Parse, u"\"buildNumber\" is not an integer."_s);
        entry.buildNumber = int(number);
    }
    return entry;
}

} // namespace Vorlet::SiteTemplates
