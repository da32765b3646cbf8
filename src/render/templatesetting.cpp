/*
 * Converts template settings to and from JSON and hashes them. The functions here each list the
 * same members by hand, so a new member has to be added to all of them.
 */
#include "templatesetting.h"

#include "descriptionreader.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

// Covers the same members as the defaulted operator==, so equal settings hash alike.
size_t qHash(const TemplateSetting &setting, size_t seed)
{
    return qHashMulti(seed, setting.name, setting.type, setting.defaultValue, setting.description);
}

QJsonObject toJson(const TemplateSetting &setting)
{
    return {{u"name"_s, setting.name},
            {u"type"_s, setting.type},
            {u"defaultValue"_s, setting.defaultValue},
            {u"description"_s, setting.description}};
}

Result<TemplateSetting> templateSettingFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return fail(ErrorCode::Parse, u"A template setting is not an object."_s);
    TemplateSetting setting;
    // The texts are written straight into setting, which is dropped when one is missing, so no
    // half-filled setting gets out.
    if (Result<> read = DescriptionReader::requiredTexts(json.toObject(),
                                                         {{u"name"_s, &setting.name},
                                                          {u"type"_s, &setting.type},
                                                          {u"defaultValue"_s, &setting.defaultValue},
                                                          {u"description"_s, &setting.description}});
        !read)
        return fail(read.error());
    return setting;
}

} // namespace Vorlet::Render
